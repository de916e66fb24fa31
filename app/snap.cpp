#include "snap.h"
