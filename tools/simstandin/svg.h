#pragma once
// A picture of the scene around the user aircraft, for a person to see what
// the program did: the user, the AI aircraft with their tail numbers and
// tracks, the simulator's own aircraft, and the airports.
#include "tools/simstandin/world.h"

#include <string>

namespace simstandin {

std::string gf_sceneSvg(const World& world);
// Throws std::runtime_error when the file cannot be written.
void gf_writeFile(const std::string& path, const std::string& text);

} // namespace simstandin
