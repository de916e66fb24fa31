// The SimConnect_* functions over the protocol of wire.h, on the transport
// SimConnect.cfg names (the simulator's local pipe when there is none). The
// calls queue their packets, which go out together at the next CallDispatch
// or wait: on TCP a frame's commands in one write, on the pipe, where the
// simulator takes each write as one message, one whole packet per write.
// CallDispatch hands over what has arrived without waiting for more.
#include "core/log.h"
#include "core/net.h"
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/config.h"
#include "simconnect/api/inProcess.h"
#include "simconnect/api/transport.h"
#include "simconnect/api/wire.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A connect and the simulator's OPEN record together stay well below the 2 s
// in which a close must end the program, even while an open is under way.
constexpr std::chrono::milliseconds CONNECT_TIMEOUT{700};
constexpr std::chrono::milliseconds OPEN_REPLY_TIMEOUT{700};
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
// One CallDispatch reads at most this much, so that a flood cannot hold the caller.
constexpr std::size_t MAX_READ_PER_DISPATCH = 4u << 20;
// Queued packets go out at once beyond this.
constexpr std::size_t MAX_QUEUED_BYTES = 64 * 1024;

using scwire::Transport;

std::mutex g_configFolderMutex;
std::optional<std::filesystem::path> g_configFolder; // unset: the working folder

std::filesystem::path lf_configFolder()
{
    const std::lock_guard lock(g_configFolderMutex);
    return g_configFolder ? *g_configFolder : std::filesystem::current_path();
}

// The target SimConnect.cfg names, or the default pipe. A bad file is
// logged once (the open is retried often while the simulator starts).
scwire::ConnectTarget lf_target(std::uint32_t configIndex)
{
    const auto config = scwire::gf_readSimConnectConfig(lf_configFolder(), configIndex);
    if (config.problem) {
        static std::mutex loggedMutex;
        static std::string logged;
        const std::string what =
            config.problem->line > 0
                ? fmt::format("{} line {}: {}", scwire::CONFIG_FILE_NAME, config.problem->line, config.problem->what)
                : fmt::format("{}: {}", scwire::CONFIG_FILE_NAME, config.problem->what);
        const std::lock_guard lock(loggedMutex);
        if (what != logged) {
            logged = what;
            gf_logAlert(fmt::format("SimConnect: {}; using {}", what, config.target.describe()));
        }
    }
    return config.target;
}

std::string lf_text(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

std::mutex g_inProcessMutex;
scwire::InProcessConnector g_inProcessConnector; // empty: the socket

} // namespace

void scwire::gf_setInProcessConnector(InProcessConnector connector)
{
    const std::lock_guard lock(g_inProcessMutex);
    g_inProcessConnector = std::move(connector);
}

void scwire::gf_setConfigFolder(std::optional<std::filesystem::path> folder)
{
    const std::lock_guard lock(g_configFolderMutex);
    g_configFolder = std::move(folder);
}

// One open connection. Not thread-safe (see SimConnect.h).
struct SimConnectSession {
    std::unique_ptr<Transport> transport;
    std::shared_ptr<scwire::InProcessPeer> inProcess; // in place of the transport when set
    std::string peer;
    scwire::PacketReader reader{sizeof(SIMCONNECT_RECV)};
    std::set<std::uint32_t> skippedIds; // unknown record ids, logged once each
    std::uint32_t nextPacketId = 1;
    std::uint32_t lastSentPacketId = 0;
    bool broken = false;    // no more calls succeed; logged once
    bool readEnded = false; // closed by the simulator, or a read failed: what arrived is still handed over
    bool malformed = false; // nothing more is handed over
    // The last wait found nothing to read: the next dispatch need not look
    // again (under Wine every look is a call into the server).
    bool idleSinceWait = false;
    // Per define id, the datum types: a data block is checked against them
    // before the dispatch procedure reads it in place.
    std::map<std::uint32_t, std::vector<std::uint32_t>> definitions;
    std::vector<std::uint64_t> record;                          // 8-byte aligned copy of the record being handed over
    std::vector<char> chunk = std::vector<char>(RECEIVE_CHUNK); // one read
    std::string queued;                                         // packets not yet written, back to back
    std::vector<std::size_t> queuedEnds;                        // where each of them ends in `queued`

    ~SimConnectSession() { flush(); } // a close still sends the last calls

    // Writes the queued packets; false (logged) when that fails.
    bool flush()
    {
        int error = 0;
        if (!queued.empty() && !broken) {
            error = writeQueued();
        }
        queued.clear();
        queuedEnds.clear();
        if (broken) {
            return false;
        }
        if (error != 0) {
            breakOff(fmt::format("sending failed with error {}", error));
            return false;
        }
        return true;
    }

    int writeQueued()
    {
        if (!transport->writesMessages()) {
            return transport->sendAll(queued);
        }
        // A peer that reads a message per packet would lose everything of a
        // write after its first packet.
        const std::string_view all(queued);
        std::size_t start = 0;
        for (const std::size_t end : queuedEnds) {
            if (const int error = transport->sendAll(all.substr(start, end - start)); error != 0) {
                return error;
            }
            start = end;
        }
        return 0;
    }

    void breakOff(std::string_view why)
    {
        if (!broken) {
            gf_logAlert(fmt::format("SimConnect: connection to {} ended: {}", peer, why));
        }
        broken = true;
    }

    bool send(scwire::CallArgs args)
    {
        const scwire::Call call{nextPacketId, scwire::PROTOCOL_VERSION, std::move(args)};
        const std::string packet = scwire::gf_encodeCall(call); // may throw WireError: the call is rejected
        ++nextPacketId;
        if (inProcess) {
            inProcess->fromClient(packet);
        } else {
            queued += packet;
            queuedEnds.push_back(queued.size());
            if (queued.size() > MAX_QUEUED_BYTES && !flush()) {
                return false;
            }
        }
        lastSentPacketId = call.packetId;
        return true;
    }

    // Reads what has arrived, without waiting.
    void receiveArrived()
    {
        if (inProcess) {
            const std::string arrived = inProcess->toClient();
            reader.append(arrived.data(), arrived.size());
            readEnded = readEnded || !inProcess->open();
            return;
        }
        if (std::exchange(idleSinceWait, false)) {
            return;
        }
        std::size_t total = 0;
        while (!readEnded && !malformed && total < MAX_READ_PER_DISPATCH) {
            const auto wait = transport->waitReadable(std::chrono::milliseconds{0});
            if (wait == net::Wait::Timeout) {
                return;
            }
            const auto received = wait == net::Wait::Ready ? transport->receive(chunk.data(), chunk.size())
                                                           : net::ReceiveResult{.error = transport->lastError()};
            if (received.error != 0) {
                readEnded = true;
                breakOff(fmt::format("receiving failed with error {}", received.error));
                return;
            }
            if (received.closed) {
                readEnded = true;
                return;
            }
            if (received.bytes == 0) {
                return; // a wake without bytes (a pipe's read may complete empty)
            }
            reader.append(chunk.data(), received.bytes);
            total += received.bytes;
        }
    }

    // A data block must hold its definition's datums: the program reads it in place.
    void checkBlock(std::string_view bytes) const
    {
        SIMCONNECT_RECV_SIMOBJECT_DATA header{};
        std::memcpy(&header, bytes.data(), scwire::DATA_BLOCK_OFFSET);
        const auto found = definitions.find(header.dwDefineID);
        if (found == definitions.end()) {
            throw scwire::WireError(fmt::format("data of the unknown definition {}", header.dwDefineID));
        }
        std::size_t offset = scwire::DATA_BLOCK_OFFSET;
        for (const auto type : found->second) {
            const auto datumBytes = scwire::gf_datumBytesAt(type, bytes, offset);
            if (!datumBytes) {
                throw scwire::WireError(fmt::format("definition {}: a STRINGV without its NUL", header.dwDefineID));
            }
            offset += *datumBytes;
            if (offset > bytes.size()) {
                throw scwire::WireError(fmt::format("definition {}: the block ends {} bytes early", header.dwDefineID,
                                                    offset - bytes.size()));
            }
        }
    }

    // The next complete record the program handles, copied to the aligned
    // buffer; nothing when none is complete. Records of other ids are
    // skipped. Throws WireError on a malformed record.
    std::optional<std::uint32_t> nextRecord()
    {
        for (;;) {
            const auto bytes = reader.next();
            if (!bytes) {
                return std::nullopt;
            }
            SIMCONNECT_RECV header{};
            std::memcpy(&header, bytes->data(), sizeof(header));
            if (!scwire::gf_isHandledRecord(header.dwID)) {
                if (skippedIds.insert(header.dwID).second) {
                    gf_logLine(
                        fmt::format("SimConnect: skipping records of the unknown id {} from {}", header.dwID, peer));
                }
                continue;
            }
            scwire::gf_checkRecord(*bytes);
            if (header.dwID == SIMCONNECT_RECV_ID_SIMOBJECT_DATA ||
                header.dwID == SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE) {
                checkBlock(*bytes);
            }
            record.assign((bytes->size() + 7) / 8, 0);
            std::memcpy(record.data(), bytes->data(), bytes->size());
            return static_cast<std::uint32_t>(bytes->size());
        }
    }
};

namespace {

SIMCONNECT_HRESULT lf_call(SIMCONNECT_HANDLE handle, scwire::CallArgs args) noexcept
{
    if (handle == nullptr || handle->broken) {
        return SIMCONNECT_FAIL;
    }
    try {
        return handle->send(std::move(args)) ? SIMCONNECT_OK : SIMCONNECT_FAIL;
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("SimConnect: call rejected: {}", e.what()));
        return SIMCONNECT_FAIL;
    }
}

// Waits for the simulator's OPEN record; true when it came. It stays in the
// reader for the first CallDispatch, as do the records after it.
bool lf_awaitOpen(SimConnectSession& session)
{
    const auto deadline = std::chrono::steady_clock::now() + OPEN_REPLY_TIMEOUT;
    std::vector<char>& chunk = session.chunk;
    scwire::PacketReader peek{sizeof(SIMCONNECT_RECV)};
    if (!session.inProcess && !session.flush()) {
        return false;
    }
    for (;;) {
        if (const auto first = peek.next()) {
            SIMCONNECT_RECV header{};
            std::memcpy(&header, first->data(), sizeof(header));
            if (header.dwID == SIMCONNECT_RECV_ID_OPEN) {
                return true;
            }
            if (header.dwID == SIMCONNECT_RECV_ID_EXCEPTION && first->size() >= sizeof(SIMCONNECT_RECV_EXCEPTION)) {
                SIMCONNECT_RECV_EXCEPTION exception{};
                std::memcpy(&exception, first->data(), sizeof(exception));
                gf_logLine(fmt::format("SimConnect: {} refused the connection with exception {}", session.peer,
                                       exception.dwException));
            } else {
                gf_logAlert(fmt::format("SimConnect: {} sent record {} before its OPEN", session.peer, header.dwID));
            }
            return false;
        }
        std::string arrived;
        if (session.inProcess) {
            // The peer answers the open as it takes it.
            arrived = session.inProcess->toClient();
            if (arrived.empty()) {
                return false;
            }
        } else {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || session.transport->waitReadable(left) != net::Wait::Ready) {
                return false;
            }
            const auto received = session.transport->receive(chunk.data(), chunk.size());
            if (received.error != 0 || received.closed) {
                return false;
            }
            arrived.assign(chunk.data(), received.bytes);
        }
        peek.append(arrived.data(), arrived.size());
        session.reader.append(arrived.data(), arrived.size());
    }
}

// A connected transport to the target, or nothing. Nothing listening is the
// normal case while the simulator starts: no log.
std::unique_ptr<Transport> lf_connect(const scwire::ConnectTarget& target)
{
    if (target.kind == scwire::TransportKind::Pipe) {
        auto connected = npipe::gf_pipeConnect(target.pipeName);
        if (connected.error == 0) {
            return scwire::gf_pipeTransport(std::move(connected.pipe));
        }
        // Not there yet, or busy: the open is retried. Anything else will not mend itself.
        if (connected.error != npipe::ERR_FILE_NOT_FOUND && connected.error != npipe::ERR_PIPE_BUSY) {
            static std::atomic<int> loggedError{0};
            if (loggedError.exchange(connected.error) != connected.error) {
                gf_logAlert(fmt::format("SimConnect: the pipe {} cannot be opened (error {})", target.pipeName,
                                        connected.error));
            }
        }
        return nullptr;
    }
    const auto family = target.kind == scwire::TransportKind::Ipv6 ? net::Family::Ipv6 : net::Family::Ipv4;
    auto connected = net::gf_tcpConnect(target.host, target.port, CONNECT_TIMEOUT, family);
    if (connected.error != 0) {
        return nullptr;
    }
    net::gf_setNoDelay(connected.socket);
    return scwire::gf_tcpTransport(std::move(connected.socket));
}

} // namespace

SIMCONNECT_HRESULT SimConnect_Open(SIMCONNECT_HANDLE* handle, const char* name, void* /*window*/,
                                   std::uint32_t /*userEventWin32*/, void* /*eventHandle*/, std::uint32_t configIndex)
{
    if (handle == nullptr) {
        return SIMCONNECT_FAIL;
    }
    *handle = nullptr;
    try {
        scwire::InProcessConnector connector;
        {
            const std::lock_guard lock(g_inProcessMutex);
            connector = g_inProcessConnector;
        }
        auto session = std::make_unique<SimConnectSession>();
        if (connector) {
            session->inProcess = connector();
            session->peer = "the simulator in this process";
            if (!session->inProcess) {
                return SIMCONNECT_FAIL;
            }
        } else {
            const auto target = lf_target(configIndex);
            session->transport = lf_connect(target);
            session->peer = target.describe();
            if (!session->transport) {
                return SIMCONNECT_FAIL;
            }
        }
        if (!session->send(scwire::OpenCall{.clientName = lf_text(name)}) || !lf_awaitOpen(*session)) {
            return SIMCONNECT_FAIL;
        }
        *handle = session.release();
        return SIMCONNECT_OK;
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("SimConnect: open failed: {}", e.what()));
        return SIMCONNECT_FAIL;
    }
}

SIMCONNECT_HRESULT SimConnect_Close(SIMCONNECT_HANDLE handle)
{
    if (handle == nullptr) {
        return SIMCONNECT_FAIL;
    }
    delete handle;
    return SIMCONNECT_OK;
}

// An exception thrown by the procedure passes through unchanged; records not
// yet handed over stay for the next call.
SIMCONNECT_HRESULT SimConnect_CallDispatch(SIMCONNECT_HANDLE handle, SIMCONNECT_DISPATCHPROC dispatch, void* context)
{
    if (handle == nullptr || dispatch == nullptr) {
        return SIMCONNECT_FAIL;
    }
    handle->flush();
    handle->receiveArrived();
    while (!handle->malformed) {
        std::optional<std::uint32_t> size;
        try {
            size = handle->nextRecord();
        } catch (const std::exception& e) {
            handle->malformed = true;
            handle->breakOff(fmt::format("malformed message: {}", e.what()));
            break;
        }
        if (!size) {
            break;
        }
        dispatch(reinterpret_cast<SIMCONNECT_RECV*>(handle->record.data()), *size, context);
    }
    if (handle->readEnded && !handle->broken) {
        handle->breakOff(handle->reader.pending() > 0 ? "closed by the simulator inside a message"
                                                      : "closed by the simulator");
    }
    return handle->broken ? SIMCONNECT_FAIL : SIMCONNECT_OK;
}

SIMCONNECT_HRESULT SimConnect_SubscribeToSystemEvent(SIMCONNECT_HANDLE handle, std::uint32_t eventId,
                                                     const char* systemEventName)
{
    return lf_call(handle, scwire::SubscribeCall{eventId, lf_text(systemEventName)});
}

SIMCONNECT_HRESULT SimConnect_AddToDataDefinition(SIMCONNECT_HANDLE handle, std::uint32_t defineId,
                                                  const char* datumName, const char* unitsName,
                                                  SIMCONNECT_DATATYPE datumType, float epsilon, std::uint32_t datumId)
{
    const auto result = lf_call(handle, scwire::AddDefinitionCall{defineId, lf_text(datumName), lf_text(unitsName),
                                                                  datumType, epsilon, datumId});
    if (sc_succeeded(result)) {
        handle->definitions[defineId].push_back(datumType);
    }
    return result;
}

SIMCONNECT_HRESULT SimConnect_MapClientEventToSimEvent(SIMCONNECT_HANDLE handle, std::uint32_t eventId,
                                                       const char* eventName)
{
    return lf_call(handle, scwire::MapEventCall{eventId, lf_text(eventName)});
}

SIMCONNECT_HRESULT SimConnect_AddClientEventToNotificationGroup(SIMCONNECT_HANDLE handle, std::uint32_t groupId,
                                                                std::uint32_t eventId, bool maskable)
{
    return lf_call(handle, scwire::AddToGroupCall{groupId, eventId, maskable});
}

SIMCONNECT_HRESULT SimConnect_SetNotificationGroupPriority(SIMCONNECT_HANDLE handle, std::uint32_t groupId,
                                                           std::uint32_t priority)
{
    return lf_call(handle, scwire::GroupPriorityCall{groupId, priority});
}

SIMCONNECT_HRESULT SimConnect_RequestDataOnSimObject(SIMCONNECT_HANDLE handle, std::uint32_t requestId,
                                                     std::uint32_t defineId, std::uint32_t objectId,
                                                     SIMCONNECT_PERIOD period, std::uint32_t flags,
                                                     std::uint32_t origin, std::uint32_t interval, std::uint32_t limit)
{
    return lf_call(handle,
                   scwire::RequestDataCall{requestId, defineId, objectId, period, flags, origin, interval, limit});
}

SIMCONNECT_HRESULT SimConnect_RequestDataOnSimObjectType(SIMCONNECT_HANDLE handle, std::uint32_t requestId,
                                                         std::uint32_t defineId, std::uint32_t radiusMeters,
                                                         SIMCONNECT_SIMOBJECT_TYPE type)
{
    return lf_call(handle, scwire::RequestByTypeCall{requestId, defineId, radiusMeters, type});
}

SIMCONNECT_HRESULT SimConnect_SetDataOnSimObject(SIMCONNECT_HANDLE handle, std::uint32_t defineId,
                                                 std::uint32_t objectId, std::uint32_t flags, std::uint32_t arrayCount,
                                                 std::uint32_t unitSize, const void* data)
{
    // An array count of 0 means one unit, as 1 does.
    const std::uint64_t bytes = static_cast<std::uint64_t>(arrayCount == 0 ? 1 : arrayCount) * unitSize;
    if (bytes > scwire::MAX_PACKET_BYTES || (data == nullptr && bytes > 0)) {
        return SIMCONNECT_FAIL;
    }
    scwire::SetDataCall call{defineId, objectId, flags, arrayCount, unitSize, {}};
    if (bytes > 0) {
        call.block.assign(static_cast<const char*>(data), static_cast<std::size_t>(bytes));
    }
    return lf_call(handle, std::move(call));
}

SIMCONNECT_HRESULT SimConnect_TransmitClientEvent(SIMCONNECT_HANDLE handle, std::uint32_t objectId,
                                                  std::uint32_t eventId, std::uint32_t data, std::uint32_t groupId,
                                                  std::uint32_t flags)
{
    return lf_call(handle, scwire::TransmitEventCall{objectId, eventId, data, groupId, flags});
}

SIMCONNECT_HRESULT SimConnect_AICreateNonATCAircraft(SIMCONNECT_HANDLE handle, const char* containerTitle,
                                                     const char* tailNumber, SIMCONNECT_DATA_INITPOSITION init,
                                                     std::uint32_t requestId)
{
    return lf_call(handle, scwire::CreateAircraftCall{lf_text(containerTitle), lf_text(tailNumber), init, requestId});
}

SIMCONNECT_HRESULT SimConnect_GetLastSentPacketID(SIMCONNECT_HANDLE handle, std::uint32_t* sendId)
{
    if (handle == nullptr || sendId == nullptr) {
        return SIMCONNECT_FAIL;
    }
    *sendId = handle->lastSentPacketId;
    return SIMCONNECT_OK;
}

SIMCONNECT_HRESULT SimConnect_AIRemoveObject(SIMCONNECT_HANDLE handle, std::uint32_t objectId, std::uint32_t requestId)
{
    return lf_call(handle, scwire::RemoveObjectCall{objectId, requestId});
}

SIMCONNECT_HRESULT SimConnect_AIReleaseControl(SIMCONNECT_HANDLE handle, std::uint32_t objectId,
                                               std::uint32_t requestId)
{
    return lf_call(handle, scwire::ReleaseControlCall{objectId, requestId});
}

SIMCONNECT_HRESULT SimConnect_AISetAircraftFlightPlan(SIMCONNECT_HANDLE handle, std::uint32_t objectId,
                                                      const char* flightPlanPath, std::uint32_t requestId)
{
    return lf_call(handle, scwire::FlightPlanCall{objectId, lf_text(flightPlanPath), requestId});
}

SIMCONNECT_HRESULT gf_simConnectWait(SIMCONNECT_HANDLE handle, std::chrono::milliseconds timeout)
{
    if (handle == nullptr || !handle->flush()) {
        return SIMCONNECT_FAIL;
    }
    // In this process the peer answers as it takes each call: nothing to wait for.
    if (handle->inProcess || handle->readEnded) {
        return SIMCONNECT_OK;
    }
    // An error shows in the next CallDispatch.
    handle->idleSinceWait = handle->transport->waitReadable(timeout) == net::Wait::Timeout;
    return SIMCONNECT_OK;
}
