// Windows: Winsock. The only file that includes its headers.
#include "core/net.h"
#include "core/textConvert.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "core/platform/netShared.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace net {
namespace {

SOCKET lf_socket(const Socket& socket)
{
    return static_cast<SOCKET>(socket.handle());
}

Socket lf_own(SOCKET handle)
{
    return Socket{static_cast<std::intptr_t>(handle)};
}

BindResult lf_failed(int error)
{
    WSASetLastError(error);
    return BindResult{Socket{}, error};
}

// Fills an IPv4 address; false when the text is not dotted IPv4.
bool lf_address(const std::string& host, std::uint16_t port, sockaddr_in& address)
{
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
}

sockaddr_in lf_localAddress(std::uint16_t port, bool loopbackOnly)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    return address;
}

bool lf_setBlocking(SOCKET socket, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

timeval lf_timeval(std::chrono::milliseconds timeout)
{
    const auto ms = std::clamp<long long>(timeout.count(), 0, 1'000'000'000);
    timeval value{};
    value.tv_sec = static_cast<long>(ms / 1000);
    value.tv_usec = static_cast<long>((ms % 1000) * 1000);
    return value;
}

// Waits for a non-blocking connect; the Winsock number of its outcome. A
// refused connect shows up in the exception set, not the write set.
int lf_finishConnect(SOCKET socket, std::chrono::milliseconds timeout)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    auto wait = lf_timeval(timeout);
    const int count = select(0, nullptr, &writable, &failed, &wait);
    if (count == 0) {
        return ERR_TIMED_OUT;
    }
    if (count == SOCKET_ERROR) {
        return WSAGetLastError();
    }
    int error = 0;
    int length = sizeof(error);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return WSAGetLastError();
    }
    if (error == 0 && FD_ISSET(socket, &failed)) {
        return ERR_CONNECTION_REFUSED;
    }
    return error;
}

// One connect to one resolved address, bounded by the timeout.
BindResult lf_connectTo(const ADDRINFOW& address, std::chrono::milliseconds timeout)
{
    Socket socket = lf_own(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (!socket.valid()) {
        return lf_failed(WSAGetLastError());
    }
    // Non-blocking, so that the wait is bounded by the timeout rather than
    // by the system's SYN retries.
    const SOCKET handle = lf_socket(socket);
    if (!lf_setBlocking(handle, false)) {
        return lf_failed(WSAGetLastError());
    }
    if (connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            return lf_failed(error);
        }
        if (const int outcome = lf_finishConnect(handle, timeout); outcome != 0) {
            return lf_failed(outcome);
        }
    }
    if (!lf_setBlocking(handle, true)) {
        return lf_failed(WSAGetLastError());
    }
    return BindResult{std::move(socket), 0};
}

} // namespace

void gf_netStartup()
{
    // No WSACleanup: the process ends with its sockets, and a cleanup racing
    // a late user on another thread would only add failures.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

int gf_lastNetError()
{
    return WSAGetLastError();
}

void Socket::close()
{
    if (m_handle == INVALID) {
        return;
    }
    // Keep the last error: a socket closed on an error path must not hide it.
    const int saved = WSAGetLastError();
    closesocket(static_cast<SOCKET>(m_handle));
    WSASetLastError(saved);
    m_handle = INVALID;
}

BindResult gf_udpBind(std::uint16_t port, bool loopbackOnly)
{
    gf_netStartup();
    Socket socket = lf_own(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket.valid()) {
        return lf_failed(WSAGetLastError());
    }
    const auto address = lf_localAddress(port, loopbackOnly);
    if (bind(lf_socket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return lf_failed(WSAGetLastError());
    }
    return BindResult{std::move(socket), 0};
}

BindResult gf_tcpListen(std::uint16_t port, Family loopback)
{
    gf_netStartup();
    const bool v6 = loopback == Family::Ipv6;
    Socket socket = lf_own(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket.valid()) {
        return lf_failed(WSAGetLastError());
    }
    // Exclusive: no other socket can take the port over ours, as plain
    // SO_REUSEADDR would let it on Windows.
    const BOOL on = TRUE;
    if (setsockopt(lf_socket(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof(on)) != 0) {
        return lf_failed(WSAGetLastError());
    }
    int bound = 0;
    if (v6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = bind(lf_socket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } else {
        const auto address = lf_localAddress(port, true);
        bound = bind(lf_socket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }
    if (bound != 0 || listen(lf_socket(socket), SOMAXCONN) != 0) {
        return lf_failed(WSAGetLastError());
    }
    return BindResult{std::move(socket), 0};
}

BindResult gf_tcpConnect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout, Family family)
{
    gf_netStartup();
    // An empty host would resolve to this machine's own addresses.
    if (host.empty()) {
        return lf_failed(WSAEINVAL);
    }
    // The wide look-up: the host is UTF-8, which the ANSI one would misread.
    std::wstring wideHost;
    try {
        wideHost = gf_utf8ToWide(host);
    } catch (const std::exception&) {
        return lf_failed(WSAEINVAL);
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds{0});
    ADDRINFOW hints{};
    hints.ai_family = gf_familyHint(family);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    if (const int status = GetAddrInfoW(wideHost.c_str(), std::to_wstring(port).c_str(), &hints, &found); status != 0) {
        // Wine passes some of its host's negative codes through; Windows has
        // only Winsock numbers, and "not found" is what those codes mean.
        return lf_failed(status > 0 ? status : WSAHOST_NOT_FOUND);
    }
    const std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> addresses(found, &FreeAddrInfoW);
    int error = WSAHOST_NOT_FOUND;
    for (const ADDRINFOW* address = found; address != nullptr; address = address->ai_next) {
        // The first address gets the whole time, however short; later ones what is left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (address != found && left <= std::chrono::milliseconds{0}) {
            return lf_failed(WSAETIMEDOUT);
        }
        auto attempt = lf_connectTo(*address, std::max(left, std::chrono::milliseconds{0}));
        if (attempt.error == 0) {
            return attempt;
        }
        error = attempt.error;
    }
    return lf_failed(error);
}

Wait gf_waitReadable(const Socket& socket, std::chrono::milliseconds timeout)
{
    gf_netStartup();
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(lf_socket(socket), &readable);
    auto wait = lf_timeval(timeout);
    const int count = select(0, &readable, nullptr, nullptr, &wait);
    if (count == SOCKET_ERROR) {
        return Wait::Error;
    }
    return count == 0 ? Wait::Timeout : Wait::Ready;
}

BindResult gf_tcpAccept(const Socket& listener)
{
    gf_netStartup();
    Socket socket = lf_own(accept(lf_socket(listener), nullptr, nullptr));
    if (!socket.valid()) {
        return lf_failed(WSAGetLastError());
    }
    return BindResult{std::move(socket), 0};
}

bool gf_setNoDelay(const Socket& socket)
{
    gf_netStartup();
    const BOOL on = TRUE;
    return setsockopt(lf_socket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}

std::string gf_localAddress(const Socket& socket)
{
    gf_netStartup();
    sockaddr_storage address{};
    int length = sizeof(address);
    if (getsockname(lf_socket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return gf_addressText(address);
}

ReceiveResult gf_receiveDatagram(const Socket& socket, char* buffer, std::size_t capacity)
{
    gf_netStartup();
    const int length = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    const int count = recvfrom(lf_socket(socket), buffer, length, 0, nullptr, nullptr);
    ReceiveResult result;
    if (count != SOCKET_ERROR) {
        result.bytes = static_cast<std::size_t>(count);
        return result;
    }
    const int error = WSAGetLastError();
    if (error == WSAEMSGSIZE) {
        // The buffer holds the datagram's first bytes; the rest is gone.
        result.bytes = static_cast<std::size_t>(length);
        result.truncated = true;
    } else if (error != WSAECONNRESET) {
        // WSAECONNRESET on UDP is the ICMP port-unreachable of an earlier
        // send, not a failure of this socket: nothing was received.
        result.error = error;
    }
    return result;
}

ReceiveResult gf_receive(const Socket& socket, char* buffer, std::size_t capacity)
{
    gf_netStartup();
    const int length = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    const int count = recv(lf_socket(socket), buffer, length, 0);
    ReceiveResult result;
    if (count == SOCKET_ERROR) {
        result.error = WSAGetLastError();
        return result;
    }
    result.bytes = static_cast<std::size_t>(count);
    result.closed = count == 0 && capacity > 0;
    return result;
}

int gf_sendAll(const Socket& socket, std::string_view data)
{
    gf_netStartup();
    while (!data.empty()) {
        const int length = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
        const int count = send(lf_socket(socket), data.data(), length, 0);
        if (count == SOCKET_ERROR) {
            return WSAGetLastError();
        }
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

int gf_sendDatagram(const Socket& socket, const std::string& host, std::uint16_t port, std::string_view data)
{
    gf_netStartup();
    sockaddr_in address{};
    if (!lf_address(host, port, address)) {
        WSASetLastError(WSAEINVAL);
        return WSAEINVAL;
    }
    // Clipping cannot send a wrong datagram: anything this long is over the
    // UDP limit, and Winsock refuses it.
    const int length = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
    const int count =
        sendto(lf_socket(socket), data.data(), length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return count == SOCKET_ERROR ? WSAGetLastError() : 0;
}

BindResult gf_udpSender()
{
    gf_netStartup();
    Socket socket = lf_own(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket.valid()) {
        return lf_failed(WSAGetLastError());
    }
    return BindResult{std::move(socket), 0};
}

} // namespace net
