#include "readerState.h"

TrafficReaderState g_trafficReaderState;
