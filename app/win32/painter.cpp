#include "painter.h"

void gf_paintWindow(HDC) {}
