#include "radius.h"
