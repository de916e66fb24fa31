#include "scenery/scanLedger.h"
