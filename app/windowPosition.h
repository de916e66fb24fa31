#pragma once
// The saved position of the main window.

// A coordinate saved at its limit (-30000 or 30000, e.g. from a minimised
// window) is replaced by the given one and saved.
void lf_fixWindowPosition(int x, int y);
// WM_APP+2: saves the window's left and top edges, clamped, and repairs them
// with the values from before.
void gf_saveWindowPosition(int left, int top);
