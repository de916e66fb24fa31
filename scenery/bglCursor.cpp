#include "scenery/bglCursor.h"
