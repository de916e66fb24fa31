#include "scenery/install.h"
