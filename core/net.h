#pragma once
// Sockets behind one small interface: Winsock in the Windows build, POSIX
// sockets natively, so that every user of them is tested on both. Error codes
// are Winsock's numbers on both (POSIX errors are mapped onto them), so the
// program's error texts are the same everywhere.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

// Winsock error numbers the program tests for.
constexpr int ERR_ACCESS_DENIED = 10013;
constexpr int ERR_INVALID_ARGUMENT = 10022;
constexpr int ERR_WOULD_BLOCK = 10035;
constexpr int ERR_NOT_SOCKET = 10038;
constexpr int ERR_MSG_SIZE = 10040;
constexpr int ERR_FAMILY_NOT_SUPPORTED = 10047; // no IPv6 on this machine, for one
constexpr int ERR_ADDRESS_IN_USE = 10048;
constexpr int ERR_ADDRESS_NOT_AVAILABLE = 10049;
constexpr int ERR_CONNECTION_RESET = 10054;
constexpr int ERR_NOT_CONNECTED = 10057;
constexpr int ERR_TIMED_OUT = 10060;
constexpr int ERR_CONNECTION_REFUSED = 10061;
// A host name that did not resolve.
constexpr int ERR_HOST_NOT_FOUND = 11001;
constexpr int ERR_TRY_AGAIN = 11002; // no name server answered
constexpr int ERR_NO_DATA = 11004;   // the name has no address of the family asked for

// The address families a socket may use. Any lets the resolver's order decide.
enum class Family { Any, Ipv4, Ipv6 };

// Winsock needs a start-up per process; this keeps one for the whole run.
// Safe to call from any thread, any number of times.
void gf_netStartup();

// The error of the last failed call of this thread, as a Winsock number.
int gf_lastNetError();

// A socket, closed when its owner goes.
class Socket {
public:
    Socket() = default;
    explicit Socket(std::intptr_t handle) : m_handle(handle) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : m_handle(other.release()) {}
    Socket& operator=(Socket&& other) noexcept
    {
        if (this != &other) {
            close();
            m_handle = other.release();
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return m_handle != INVALID; }
    std::intptr_t handle() const { return m_handle; }
    std::intptr_t release()
    {
        const auto handle = m_handle;
        m_handle = INVALID;
        return handle;
    }
    void close();

    static constexpr std::intptr_t INVALID = -1;

private:
    std::intptr_t m_handle = INVALID;
};

// Results carry the Winsock error number (0 when none).
struct BindResult {
    Socket socket;
    int error = 0;
};

// A UDP socket bound to the port on 127.0.0.1, or on every interface.
BindResult gf_udpBind(std::uint16_t port, bool loopbackOnly);
// A listening TCP socket on 127.0.0.1, or on ::1 for Family::Ipv6 (exclusive
// use of the port).
BindResult gf_tcpListen(std::uint16_t port, Family loopback = Family::Ipv4);
// Connects to host:port. The host is a name ("simpc.local"), IPv4 dotted text
// or IPv6 text ("::1"); `family` keeps only the addresses of one family. The
// addresses are tried in the resolver's order until one connects, all of them
// within the timeout (the look-up of a name takes what the resolver takes).
// An empty host is ERR_INVALID_ARGUMENT; a host without an address gives the
// resolver's error (ERR_HOST_NOT_FOUND, ERR_NO_DATA, ...); otherwise the error
// is the last address's.
BindResult gf_tcpConnect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                         Family family = Family::Any);

enum class Wait { Ready, Timeout, Error };
// Waits until the socket can be read (or a listening socket accepted on).
Wait gf_waitReadable(const Socket& socket, std::chrono::milliseconds timeout);

// Accepts one connection on a listening socket (call after Ready).
BindResult gf_tcpAccept(const Socket& listener);
// Sets TCP_NODELAY; false on failure (gf_lastNetError tells why).
bool gf_setNoDelay(const Socket& socket);
// The address the socket is bound to as "a.b.c.d:port" or "[::1]:port" (for
// logs, and to check what a socket listens on); empty on failure
// (gf_lastNetError tells why).
std::string gf_localAddress(const Socket& socket);

struct ReceiveResult {
    std::size_t bytes = 0;   // bytes placed in the buffer
    bool truncated = false;  // a datagram longer than the buffer (rest dropped)
    bool closed = false;     // TCP: the peer closed the connection
    bool messageEnd = false; // a pipe read by messages: these bytes end one
    int error = 0;           // Winsock number; 0 when none
};
// One datagram; a longer one than the buffer is reported truncated, not as an error.
ReceiveResult gf_receiveDatagram(const Socket& socket, char* buffer, std::size_t capacity);
// One TCP read of up to capacity bytes.
ReceiveResult gf_receive(const Socket& socket, char* buffer, std::size_t capacity);
// Sends all bytes (TCP); the Winsock number of the failure, 0 when sent.
int gf_sendAll(const Socket& socket, std::string_view data);
// One datagram to host:port (the RealTraffic stand-in sends the feed this way).
int gf_sendDatagram(const Socket& socket, const std::string& host, std::uint16_t port, std::string_view data);
// An unbound UDP socket for sending.
BindResult gf_udpSender();

} // namespace net
