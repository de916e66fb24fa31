#pragma once
// A simulator in this process in place of the loopback socket, for tests that
// run the program and a simulator stand-in on one virtual clock. The peer
// handles each call as it arrives; nothing waits or sleeps.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace scwire {

// The simulator's end of one connection. Its calls may come from any thread.
class InProcessPeer {
public:
    virtual ~InProcessPeer() = default; // the client has closed
    // The frames of one call, as the socket would carry them.
    virtual void fromClient(std::string_view bytes) = 0;
    // What the simulator has sent since the last call; empty when nothing.
    virtual std::string toClient() = 0;
    // False once the simulator has ended the connection.
    virtual bool open() const = 0;
};

// A new connection, or nullptr when the simulator refuses it (busy).
using InProcessConnector = std::function<std::shared_ptr<InProcessPeer>()>;

// While set, SimConnect_Open connects through it instead of a socket; an
// empty function restores the socket. Connections already open keep theirs.
void gf_setInProcessConnector(InProcessConnector connector);

// Where SimConnect_Open reads SimConnect.cfg: the program's folder when unset
// (tests running side by side each name their own).
void gf_setConfigFolder(std::optional<std::filesystem::path> folder);

} // namespace scwire
