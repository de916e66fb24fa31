#include "windowPosition.h"
