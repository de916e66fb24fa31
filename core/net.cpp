// Everything in net.h talks to the system, so it lives in platform/netWin.cpp
// and platform/netPosix.cpp; this file only keeps the header self-contained.
#include "core/net.h"
