#include "editBoxes.h"
