#pragma once
// Value rules that map free numbers onto the choice lists of the combo boxes.
#include <cstdint>

// A radius in nm onto the RANGE choices (2, 3, 4, 5, 6, 8, ... 80, 100).
int gf_snapRadius(int nm);
// A height in ft onto the AIRP_HEIGHT choices (2000 .. 18000, 36000, 48000).
int gf_snapHeight(int ft);
// MAX_FIT (0..47) in hours on the MAX_FIT_FL scale.
float gf_maxFitInt2Float(int maxFit);
// An hours choice of MAX_FIT_FL back to MAX_FIT: round(2 f) - 1, clamped to 0..47.
int gf_maxFitFloat2Int(float hours);
// An old aircraft count onto the choices 0, 10, 25, 50, 75, 100, 500.
int gf_countToChoice(int count);
// An old airport range (nm) onto the choices 5, 10, 15, 20, 25, 30.
int gf_airportRangeToChoice(int nm);
