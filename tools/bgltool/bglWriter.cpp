#include "tools/bgltool/bglWriter.h"
