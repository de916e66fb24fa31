#include "shellWindow.h"

int gf_runApplication(HINSTANCE) { return 0; }
