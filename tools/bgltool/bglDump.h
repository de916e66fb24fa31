#pragma once
// What the program's reader finds in a BGL file, printed for a person.
#include <filesystem>
#include <iosfwd>

// 0 when the file was read whole; otherwise the error went to err.
int gf_dumpBgl(const std::filesystem::path& file, std::ostream& out, std::ostream& err);
