// Native builds: POSIX sockets behaving like the Winsock build, so that the
// code above them is tested the same way on both. errno is mapped onto the
// Winsock error numbers.
#include "core/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/platform/netShared.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Every errno a socket call here can plausibly return, with its Winsock
// number. Anything else is passed through as the errno itself: it stays
// below 10000, so it cannot be mistaken for a Winsock number, and it still
// tells a developer what happened.
int lf_winsockNumber(int posixError)
{
    switch (posixError) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return ERR_ACCESS_DENIED;
    case EFAULT: return 10014;
    case EINVAL: return ERR_INVALID_ARGUMENT;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return ERR_WOULD_BLOCK;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN: return ERR_WOULD_BLOCK;
#endif
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return ERR_NOT_SOCKET;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return ERR_MSG_SIZE;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return ERR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return ERR_CONNECTION_RESET;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return ERR_NOT_CONNECTED;
    case EPIPE: return 10058; // WSAESHUTDOWN: sending after the connection was shut
    case ETIMEDOUT: return ERR_TIMED_OUT;
    case ECONNREFUSED: return ERR_CONNECTION_REFUSED;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return posixError;
    }
}

int lf_lastError()
{
    return lf_winsockNumber(errno);
}

// getaddrinfo's own codes, as Winsock's getaddrinfo reports them.
int lf_resolverError(int status)
{
    switch (status) {
    case EAI_NONAME: return ERR_HOST_NOT_FOUND;
    case EAI_AGAIN: return ERR_TRY_AGAIN;
    case EAI_FAIL: return 11003; // WSANO_RECOVERY
#ifdef EAI_NODATA
    case EAI_NODATA: return ERR_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return ERR_NO_DATA;
#endif
    case EAI_FAMILY: return ERR_FAMILY_NOT_SUPPORTED;
    case EAI_MEMORY: return 8;       // WSA_NOT_ENOUGH_MEMORY
    case EAI_SERVICE: return 10109;  // WSATYPE_NOT_FOUND
    case EAI_SOCKTYPE: return 10044; // WSAESOCKTNOSUPPORT
    case EAI_BADFLAGS: return ERR_INVALID_ARGUMENT;
    case EAI_SYSTEM: return lf_lastError();
    default: return ERR_HOST_NOT_FOUND;
    }
}

int lf_fd(const Socket& socket)
{
    return static_cast<int>(socket.handle());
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

BindResult lf_failed(int error)
{
    return BindResult{Socket{}, error};
}

bool lf_setBlocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, wanted) == 0;
}

int lf_remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

// poll() until one of the events, retrying after signals. Returns the
// revents, 0 on timeout, -1 on failure (errno set).
int lf_poll(int fd, short events, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds{0});
    for (;;) {
        pollfd entry{fd, events, 0};
        const int count = poll(&entry, 1, lf_remainingMs(deadline));
        if (count > 0) {
            if ((entry.revents & POLLNVAL) != 0) {
                errno = EBADF;
                return -1;
            }
            return entry.revents;
        }
        if (count == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

// Waits for a non-blocking connect; the Winsock number of its outcome.
int lf_finishConnect(int fd, std::chrono::milliseconds timeout)
{
    const int events = lf_poll(fd, POLLOUT, timeout);
    if (events == 0) {
        return ERR_TIMED_OUT;
    }
    if (events < 0) {
        return lf_lastError();
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return lf_lastError();
    }
    return lf_winsockNumber(error);
}

// One connect to one resolved address, bounded by the timeout.
BindResult lf_connectTo(const addrinfo& address, std::chrono::milliseconds timeout)
{
    Socket socket{::socket(address.ai_family, address.ai_socktype, address.ai_protocol)};
    if (!socket.valid()) {
        return lf_failed(lf_lastError());
    }
    // Non-blocking, so that the wait is bounded by the timeout rather than
    // by the system's SYN retries.
    const int fd = lf_fd(socket);
    if (!lf_setBlocking(fd, false)) {
        return lf_failed(lf_lastError());
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            return lf_failed(lf_lastError());
        }
        if (const int error = lf_finishConnect(fd, timeout); error != 0) {
            return lf_failed(error);
        }
    }
    if (!lf_setBlocking(fd, true)) {
        return lf_failed(lf_lastError());
    }
    return BindResult{std::move(socket), 0};
}

} // namespace

void gf_netStartup() {}

int gf_lastNetError()
{
    return lf_lastError();
}

void Socket::close()
{
    if (m_handle == INVALID) {
        return;
    }
    // Keep errno: a socket closed on an error path must not hide that error.
    const int saved = errno;
    ::close(static_cast<int>(m_handle));
    errno = saved;
    m_handle = INVALID;
}

BindResult gf_udpBind(std::uint16_t port, bool loopbackOnly)
{
    gf_netStartup();
    // SO_REUSEADDR stays off: a second bind of the port must fail, as on Windows.
    Socket socket{::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    if (!socket.valid()) {
        return lf_failed(lf_lastError());
    }
    const auto address = lf_localAddress(port, loopbackOnly);
    if (bind(lf_fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return lf_failed(lf_lastError());
    }
    return BindResult{std::move(socket), 0};
}

BindResult gf_tcpListen(std::uint16_t port, Family loopback)
{
    gf_netStartup();
    const bool v6 = loopback == Family::Ipv6;
    Socket socket{::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    if (!socket.valid()) {
        return lf_failed(lf_lastError());
    }
    // Lets a restart bind while old connections sit in TIME_WAIT; on Linux a
    // second live listener on the port is still refused.
    const int on = 1;
    if (setsockopt(lf_fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        return lf_failed(lf_lastError());
    }
    int bound = 0;
    if (v6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = bind(lf_fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } else {
        const auto address = lf_localAddress(port, true);
        bound = bind(lf_fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }
    if (bound != 0 || listen(lf_fd(socket), SOMAXCONN) != 0) {
        return lf_failed(lf_lastError());
    }
    return BindResult{std::move(socket), 0};
}

BindResult gf_tcpConnect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout, Family family)
{
    gf_netStartup();
    // An empty host would resolve to this machine's own addresses on Windows.
    if (host.empty()) {
        errno = EINVAL;
        return lf_failed(lf_lastError());
    }
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds{0});
    addrinfo hints{};
    hints.ai_family = gf_familyHint(family);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); status != 0) {
        return lf_failed(lf_resolverError(status));
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    int error = ERR_HOST_NOT_FOUND;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        // The first address gets the whole time, however short; later ones what is left.
        if (address != found && Clock::now() >= deadline) {
            return lf_failed(ERR_TIMED_OUT);
        }
        auto attempt = lf_connectTo(*address, std::chrono::milliseconds{lf_remainingMs(deadline)});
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
    if (!socket.valid()) {
        // poll() would skip a negative descriptor and just time out.
        errno = ENOTSOCK;
        return Wait::Error;
    }
    // A hang-up or socket error also counts: the next read reports it.
    const int events = lf_poll(lf_fd(socket), POLLIN, timeout);
    if (events < 0) {
        return Wait::Error;
    }
    return events == 0 ? Wait::Timeout : Wait::Ready;
}

BindResult gf_tcpAccept(const Socket& listener)
{
    gf_netStartup();
    for (;;) {
        Socket socket{accept(lf_fd(listener), nullptr, nullptr)};
        if (socket.valid()) {
            return BindResult{std::move(socket), 0};
        }
        if (errno != EINTR) {
            return lf_failed(lf_lastError());
        }
    }
}

bool gf_setNoDelay(const Socket& socket)
{
    gf_netStartup();
    const int on = 1;
    return setsockopt(lf_fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

std::string gf_localAddress(const Socket& socket)
{
    gf_netStartup();
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(lf_fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return gf_addressText(address);
}

ReceiveResult gf_receiveDatagram(const Socket& socket, char* buffer, std::size_t capacity)
{
    gf_netStartup();
    // recvmsg rather than recv: its flags say whether the datagram was cut.
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    for (;;) {
        const ssize_t count = recvmsg(lf_fd(socket), &message, 0);
        ReceiveResult result;
        if (count >= 0) {
            result.bytes = static_cast<std::size_t>(count);
            result.truncated = (message.msg_flags & MSG_TRUNC) != 0;
            return result;
        }
        if (errno != EINTR) {
            result.error = lf_lastError();
            return result;
        }
    }
}

ReceiveResult gf_receive(const Socket& socket, char* buffer, std::size_t capacity)
{
    gf_netStartup();
    for (;;) {
        const ssize_t count = recv(lf_fd(socket), buffer, capacity, 0);
        ReceiveResult result;
        if (count >= 0) {
            result.bytes = static_cast<std::size_t>(count);
            result.closed = count == 0 && capacity > 0;
            return result;
        }
        if (errno != EINTR) {
            result.error = lf_lastError();
            return result;
        }
    }
}

int gf_sendAll(const Socket& socket, std::string_view data)
{
    gf_netStartup();
    // MSG_NOSIGNAL: a peer gone away is an error to report, not a SIGPIPE.
    while (!data.empty()) {
        const ssize_t count = send(lf_fd(socket), data.data(), data.size(), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lf_lastError();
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
        errno = EINVAL;
        return lf_lastError();
    }
    const ssize_t count = sendto(lf_fd(socket), data.data(), data.size(), MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return count < 0 ? lf_lastError() : 0;
}

BindResult gf_udpSender()
{
    gf_netStartup();
    Socket socket{::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    if (!socket.valid()) {
        return lf_failed(lf_lastError());
    }
    return BindResult{std::move(socket), 0};
}

} // namespace net
