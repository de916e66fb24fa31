#include "displayList.h"
