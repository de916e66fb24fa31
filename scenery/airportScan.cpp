#include "scenery/airportScan.h"
