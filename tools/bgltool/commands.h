#pragma once
// bgltool's command line: make, dump, fake-sim and seeds (see the usage in
// commands.cpp).
#include <filesystem>
#include <ostream>
#include <span>
#include <string_view>

namespace bglwriter {

constexpr int BGLTOOL_DONE = 0;
constexpr int BGLTOOL_FAILED = 1; // the command ran and failed
constexpr int BGLTOOL_USAGE = 2;

// The arguments after the program name, as UTF-8 texts. Results go to out,
// errors and the usage to err.
int gf_runBgltool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// The fuzz seeds: a few small valid and damaged files written into folder.
// Returns the number written; throws std::runtime_error when one cannot be.
int gf_writeBglSeeds(const std::filesystem::path& folder);

} // namespace bglwriter
