#include "scenery/airportLink.h"
