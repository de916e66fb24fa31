#include "scenery/publisher.h"
