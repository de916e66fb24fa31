#include "tools/bgltool/bglDump.h"
