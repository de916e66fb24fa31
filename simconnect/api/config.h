#pragma once
// Where the client connects: the simulator's local pipe unless a SimConnect.cfg
// in the program's folder names another target for the configuration index.
// The file is the user's, so everything in it is checked; a section with a
// fault is reported and the default used. A key the client does not know is
// reported and passed over: the rest of its section still counts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scwire {

constexpr const char* DEFAULT_PIPE_NAME = "\\\\.\\pipe\\Microsoft Flight Simulator\\SimConnect";
constexpr const char* CONFIG_FILE_NAME = "SimConnect.cfg";
// A few hundred bytes make a full configuration; a larger file is refused unread.
constexpr std::size_t MAX_CONFIG_BYTES = 64 * 1024;

enum class TransportKind { Pipe, Ipv4, Ipv6 };

// Only the fields of the kind are set: pipeName for a pipe, host and port
// for the others.
struct ConnectTarget {
    TransportKind kind = TransportKind::Pipe;
    std::string pipeName = DEFAULT_PIPE_NAME;
    std::string host; // a name, or an address of the kind's family
    std::uint16_t port = 0;

    // For logs: "pipe \\.\pipe\...", "127.0.0.1:500", "[::1]:501".
    std::string describe() const;
};

struct ConfigProblem {
    std::size_t line = 0; // 1-based; 0 for the file as a whole
    std::string what;
};

struct ConfigResult {
    ConnectTarget target;
    std::optional<ConfigProblem> problem; // set: target is the default
    bool fromFile = false;                // a section of the file chose the target
    std::vector<ConfigProblem> ignored;   // lines of the section passed over, in order
};

// Index 0 takes [SimConnect.0], or else [SimConnect]; index N takes
// [SimConnect.N]. No such section: the default pipe, no problem. Faults in
// sections the index does not pick do not matter.
ConfigResult gf_parseSimConnectConfig(std::string_view text, std::uint32_t configIndex);
// Reads CONFIG_FILE_NAME in the folder: no file is the default without a
// problem, one that cannot be read is a problem.
ConfigResult gf_readSimConnectConfig(const std::filesystem::path& folder, std::uint32_t configIndex);

} // namespace scwire
