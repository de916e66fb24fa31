#pragma once
// The inspection and control channel: one command a line, one answer a line,
// both JSON. Commands: list, user, flight, loaded, quit, refuse-title,
// exception, svg, calls, faults (see README), and trace-start, trace-stop and
// trace-dump ("format" csv or json; "path" writes a file, else the answer's
// "text" holds it; trace.h describes the rows).
#include "tools/simstandin/world.h"

#include <string>
#include <string_view>

namespace simstandin {

// A JSON object {"cmd": "...", ...}, or a bare command name ("list"). The
// answer has "ok" true, or false and an "error" text.
std::string gf_runCommand(SharedWorld& world, const std::string& svgPath, std::string_view line);

} // namespace simstandin
