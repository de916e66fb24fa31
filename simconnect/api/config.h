#pragma once
// STUB until the real reader lands
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
namespace scwire {
constexpr const char* DEFAULT_PIPE_NAME = "\\\\.\\pipe\\Microsoft Flight Simulator\\SimConnect";
constexpr const char* CONFIG_FILE_NAME = "SimConnect.cfg";
enum class TransportKind { Pipe, Ipv4, Ipv6 };
struct ConnectTarget {
    TransportKind kind = TransportKind::Pipe;
    std::string pipeName = DEFAULT_PIPE_NAME;
    std::string host;
    std::uint16_t port = 0;
    std::string describe() const { return kind == TransportKind::Pipe ? "pipe " + pipeName : host + ":" + std::to_string(port); }
};
struct ConfigProblem { std::size_t line = 0; std::string what; };
struct ConfigResult { ConnectTarget target; std::optional<ConfigProblem> problem; bool fromFile = false; };
ConfigResult gf_readSimConnectConfig(const std::filesystem::path& folder, std::uint32_t configIndex);
}
