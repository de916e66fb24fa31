/*
 * Defines the single program-wide instance that the reader and worker threads share.
 */
#include "realtraffic/readerState.h"

TrafficReaderState g_trafficReaderState;
