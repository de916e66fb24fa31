#pragma once
// Paints the main window from the display model.
#include <windows.h>

// WM_PAINT, between BeginPaint and EndPaint.
void gf_paintWindow(HDC dc);
