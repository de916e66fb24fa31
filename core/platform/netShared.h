#pragma once
// What the Winsock and the POSIX socket files say alike. Include it after
// the system's socket headers, which differ between the two.
#include "core/net.h"

#include <string>

namespace net {

// getaddrinfo's family hint for a Family.
inline int gf_familyHint(Family family)
{
    switch (family) {
    case Family::Ipv4: return AF_INET;
    case Family::Ipv6: return AF_INET6;
    case Family::Any: break;
    }
    return AF_UNSPEC;
}

// "a.b.c.d:port" or "[v6]:port"; empty for another family or on failure.
inline std::string gf_addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text)) != nullptr) {
            return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
        }
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text)) != nullptr) {
            return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
        }
    }
    return {};
}

} // namespace net
