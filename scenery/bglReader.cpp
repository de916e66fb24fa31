#include "scenery/bglReader.h"
