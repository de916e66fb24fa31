#pragma once
// Loopback ports for tests that open sockets. All test programs share one
// range and each process starts at a random place in it, so that processes
// running in parallel rarely meet; a port someone holds is skipped. The range
// stays clear of the ports the stand-in fixture picks (31000-32700).
#include "core/net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <utility>

namespace testPorts {

constexpr std::uint16_t FIRST_PORT = 40000;
constexpr std::uint16_t PORT_COUNT = 20000; // up to 59999
constexpr int MAX_ATTEMPTS = 100;

// RealTraffic's own ports, which the program binds when it runs under Wine
// beside the native tests.
constexpr std::uint16_t REALTRAFFIC_PORTS[] = {49004, 49005};

// The next port of the range, free or not; never one of RealTraffic's.
inline std::uint16_t next()
{
    static std::uint16_t offset = static_cast<std::uint16_t>(std::random_device{}() % PORT_COUNT);
    for (;;) {
        const auto port = static_cast<std::uint16_t>(FIRST_PORT + offset);
        offset = static_cast<std::uint16_t>((offset + 1) % PORT_COUNT);
        if (std::find(std::begin(REALTRAFFIC_PORTS), std::end(REALTRAFFIC_PORTS), port) ==
            std::end(REALTRAFFIC_PORTS)) {
            return port;
        }
    }
}

struct Bound {
    net::Socket socket;
    std::uint16_t port = 0;
};

// Binds the next free port with `bind`; an empty Bound and a test failure when
// none binds or the error is not about a busy port.
inline Bound bindFree(const std::function<net::BindResult(std::uint16_t)>& bind)
{
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        const std::uint16_t port = next();
        auto result = bind(port);
        if (result.error == 0) {
            return Bound{std::move(result.socket), port};
        }
        // Windows reports a port held exclusively by another program as access denied.
        if (result.error != net::ERR_ADDRESS_IN_USE && result.error != net::ERR_ACCESS_DENIED) {
            ADD_FAILURE() << "bind of port " << port << " failed with " << result.error;
            return {};
        }
    }
    ADD_FAILURE() << "no free port found";
    return {};
}

} // namespace testPorts
