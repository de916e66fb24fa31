// Everything in pipe.h talks to the system, so it lives in platform/pipeWin.cpp
// and platform/pipePosix.cpp; this file only keeps the header self-contained.
#include "core/pipe.h"
