#pragma once
// The command line of the fidelity tool (see gf_fidelityUsage).
#include <span>
#include <string>
#include <string_view>

namespace fidelity {

std::string gf_fidelityUsage();

// Runs one mode and returns the exit code: 0 when the check passes (or the
// table was written), 1 on a violation. Throws std::invalid_argument for a
// bad command line and std::runtime_error for a file it cannot read.
int gf_runFidelity(std::span<const std::string_view> args);

} // namespace fidelity
