#pragma once
// The saved position of the main window.

// Reads MAIN_WINDOW_X and MAIN_WINDOW_Y from parameters.xml and repairs them
// with their defaults; a file that does not load leaves both as they are.
void gf_loadWindowPosition();
// A coordinate saved at its limit (-30000 or 30000, e.g. from a minimised
// window) is replaced by the given one and saved.
void gf_fixWindowPosition(int x, int y);
// WM_APP+2: saves the window's left and top edges, clamped, and repairs them
// with the values from before.
void gf_saveWindowPosition(int left, int top);
