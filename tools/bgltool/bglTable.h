#pragma once
// The text table `bgltool make` turns into a BGL file: one item a line, each
// adding to the item above it, then the damage done to the bytes laid out.
#include "tools/bgltool/bglWriter.h"

#include <string_view>

namespace bglwriter {

inline constexpr std::string_view BGL_TABLE_HELP =
    "Table lines (# starts a comment; numbers may be 0x hex; floats take nan, inf):\n"
    "  section TYPE [flags F] [same I]   a section; same I: share section I's subsections\n"
    "  subsection [pad N]                of the last section; N zero bytes before its records\n"
    "  airport IDENT ELEV_MM LAT LON [packed V]  an airport record in the last subsection\n"
    "  name TEXT                         its name sub-record; \\xHH writes any byte\n"
    "  helipad LAT LON SIZE_M            a helipad sub-record\n"
    "  parking [count N]                 a parking sub-record (count: the u16 written)\n"
    "  stand CODE TYPE NUMBER RADIUS_M HEADING_DEG LAT LON [codes AB1,CD2] [n N]\n"
    "                                    an entry of the last parking sub-record\n"
    "  filler ID BYTES                   a sub-record of BYTES zero bytes after its header\n"
    "  record ID BYTES [size16]          a record of another kind in the last subsection\n"
    "  truncate AT | patch16 AT VALUE | patch32 AT VALUE\n"
    "                                    damage, in order; AT is a number or an anchor\n"
    "                                    with +N or -N: section0, subsection0.0,\n"
    "                                    record0.0.0, sub0.0.0.2, entry0.0.0.2.5, end\n";

// The file a table describes, laid out and damaged. Throws
// std::invalid_argument whose text starts "fileName:line:".
BglBytes gf_bglFromTable(std::string_view text, std::string_view fileName);

} // namespace bglwriter
