#include "simconnect/api/config.h"
#include <fstream>
namespace scwire {
ConfigResult gf_readSimConnectConfig(const std::filesystem::path& folder, std::uint32_t)
{
    ConfigResult r;
    std::ifstream in(folder / CONFIG_FILE_NAME);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Address=", 0) == 0) { r.target.host = line.substr(8); r.target.kind = TransportKind::Ipv4; }
        if (line.rfind("Port=", 0) == 0) { r.target.port = static_cast<std::uint16_t>(std::stoi(line.substr(5))); }
    }
    return r;
}
}
