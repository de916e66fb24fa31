#pragma once
// The application shell on the GUI thread: window class, main window, the
// window procedure and the message loop.
#include <windows.h>

// Runs the program until its window closes; the exit code of the message loop.
int gf_runApplication(HINSTANCE instance);
