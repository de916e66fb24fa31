#pragma once
// The folder of the running program's file: where its user puts files that
// belong beside it (SimConnect.cfg), whatever the working folder is.
#include <filesystem>
#include <optional>

// Absolute; nothing when the system cannot tell. Never throws.
std::optional<std::filesystem::path> gf_executableFolder() noexcept;
