// The SimConnect_* functions over the protocol of wire.h, on the transport
// SimConnect.cfg names (the simulator's local pipe when there is none). The
// calls queue their packets, which go out together at the next CallDispatch
// or wait: on TCP a frame's commands in one write, on the pipe, where the
// simulator takes each write as one message, one whole packet per write.
// CallDispatch hands over what has arrived without waiting for more.
#include "core/log.h"
#include "core/net.h"
#include "core/programFolder.h"
#include "core/textConvert.h"
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/config.h"
#include "simconnect/api/inProcess.h"
#include "simconnect/api/transport.h"
#include "simconnect/api/wire.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A connect cannot be cancelled: it stays well below the 2 s in which a close
// must end the program. The wait for the simulator's answer can, in slices.
constexpr std::chrono::milliseconds CONNECT_TIMEOUT{700};
constexpr std::chrono::milliseconds OPEN_WAIT_SLICE{100};
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
// One CallDispatch reads at most this much, so that a flood cannot hold the caller.
constexpr std::size_t MAX_READ_PER_DISPATCH = 4u << 20;
// Queued packets go out at once beyond this.
constexpr std::size_t MAX_QUEUED_BYTES = 64 * 1024;

using scwire::Transport;

// Lines of the file that were passed over, each logged; more are counted.
constexpr std::size_t MAX_IGNORED_LOGGED = 5;

std::mutex g_configFolderMutex;
std::optional<std::filesystem::path> g_configFolder; // unset: the program's folder

// Beside the program, where the simulator's documentation puts the file: a
// shortcut may start the program in another working folder.
std::filesystem::path lf_configFolder()
{
    {
        const std::lock_guard lock(g_configFolderMutex);
        if (g_configFolder) {
            return *g_configFolder;
        }
    }
    if (auto folder = gf_executableFolder()) {
        return std::move(*folder);
    }
    static std::once_flag warned;
    std::call_once(warned, [] {
        gf_logAlert("SimConnect: the program's folder is unknown; SimConnect.cfg is looked for in the "
                    "working folder");
    });
    return std::filesystem::current_path();
}

std::string lf_where(const std::string& file, std::size_t line)
{
    return line > 0 ? fmt::format("{} line {}", file, line) : file;
}

// The target SimConnect.cfg names, or the default pipe. What the file says
// is logged once, until it changes (the open is retried often while the
// simulator starts).
scwire::ConnectTarget lf_target(std::uint32_t configIndex)
{
    const auto folder = lf_configFolder();
    const auto config = scwire::gf_readSimConnectConfig(folder, configIndex);
    if (!config.problem && !config.fromFile && config.ignored.empty()) {
        return config.target;
    }
    const std::string file = gf_pathToUtf8(folder / scwire::CONFIG_FILE_NAME);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < config.ignored.size() && i < MAX_IGNORED_LOGGED; ++i) {
        const auto& ignored = config.ignored[i];
        lines.push_back(fmt::format("SimConnect: {}: {}", lf_where(file, ignored.line), ignored.what));
    }
    if (config.ignored.size() > MAX_IGNORED_LOGGED) {
        lines.push_back(
            fmt::format("SimConnect: {}: {} more lines ignored", file, config.ignored.size() - MAX_IGNORED_LOGGED));
    }
    const std::string outcome = config.problem
                                    ? fmt::format("SimConnect: {}: {}; using {}", lf_where(file, config.problem->line),
                                                  config.problem->what, config.target.describe())
                                    : fmt::format("SimConnect: {} names {}", file, config.target.describe());
    std::string all = outcome;
    for (const auto& line : lines) {
        all += '\n' + line;
    }
    static std::mutex loggedMutex;
    static std::string logged;
    const std::lock_guard lock(loggedMutex);
    if (all != logged) {
        logged = std::move(all);
        for (const auto& line : lines) {
            gf_logLine(line);
        }
        if (config.problem) {
            gf_logAlert(outcome);
        } else {
            gf_logLine(outcome);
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
    std::set<std::uint32_t> skippedIds;                              // unknown record ids, logged once each
    std::set<std::pair<std::uint32_t, scwire::RecordFault>> skipped; // records that do not fit, logged once each
    std::uint32_t nextPacketId = 1;
    std::uint32_t lastSentPacketId = 0;
    bool broken = false;    // no more calls succeed; logged once
    bool readEnded = false; // closed by the simulator, or a read failed: what arrived is still handed over
    bool malformed = false; // a size field made the stream unreadable: nothing more is handed over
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

    // Why the record must not reach the dispatch procedure, which reads it in
    // place as its struct and a data block by its definition.
    std::optional<scwire::RecordProblem> recordProblem(std::string_view bytes, std::uint32_t recvId) const
    {
        if (auto problem = scwire::gf_checkRecord(bytes)) {
            return problem;
        }
        if (recvId != SIMCONNECT_RECV_ID_SIMOBJECT_DATA && recvId != SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE) {
            return std::nullopt;
        }
        SIMCONNECT_RECV_SIMOBJECT_DATA header{};
        std::memcpy(&header, bytes.data(), scwire::DATA_BLOCK_OFFSET);
        const auto found = definitions.find(header.dwDefineID);
        if (found == definitions.end()) {
            return scwire::RecordProblem{scwire::RecordFault::UnknownDefinition,
                                         fmt::format("definition {}", header.dwDefineID)};
        }
        return scwire::gf_checkBlock(bytes, found->second);
    }

    // A simulator may send thousands of one kind: the first of each id and
    // reason is logged, the others go by silently.
    void skip(std::uint32_t recvId, const scwire::RecordProblem& problem)
    {
        if (!skipped.insert({recvId, problem.fault}).second) {
            return;
        }
        const std::string line =
            fmt::format("SimConnect: skipping records {} from {}: {} ({}); the like are skipped silently", recvId, peer,
                        scwire::gf_recordFaultText(problem.fault), problem.detail);
        // A search that found nothing is no fault of the simulator's.
        if (problem.fault == scwire::RecordFault::EmptyByTypeReply) {
            gf_logLine(line);
        } else {
            gf_logAlert(line);
        }
    }

    // The next complete record the program handles, copied to the aligned
    // buffer; nothing when none is complete. Records of other ids, and those
    // that do not fit what the dispatch procedure reads, are skipped. Throws
    // WireError when a size field makes the rest of the stream unreadable.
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
            if (const auto problem = recordProblem(*bytes, header.dwID)) {
                skip(header.dwID, *problem);
                continue;
            }
            // A zero byte at least after the record: a STRINGV that runs to
            // the record's end still ends inside the copy.
            record.assign(bytes->size() / 8 + 1, 0);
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

enum class OpenAnswer { Answered, Unanswered, Cancelled };

// Waits for the simulator's answer to the open: its OPEN record, or an
// exception (a refusal the dispatch reports). Either stays in the reader for
// the first CallDispatch, as do the records after it.
OpenAnswer lf_awaitOpen(SimConnectSession& session, std::chrono::milliseconds timeout,
                        const std::function<bool()>& cancelled)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<char>& chunk = session.chunk;
    scwire::PacketReader peek{sizeof(SIMCONNECT_RECV)};
    if (!session.inProcess && !session.flush()) {
        return OpenAnswer::Unanswered;
    }
    for (;;) {
        if (const auto first = peek.next()) {
            SIMCONNECT_RECV header{};
            std::memcpy(&header, first->data(), sizeof(header));
            if (header.dwID == SIMCONNECT_RECV_ID_OPEN) {
                return OpenAnswer::Answered;
            }
            if (header.dwID == SIMCONNECT_RECV_ID_EXCEPTION && first->size() >= sizeof(SIMCONNECT_RECV_EXCEPTION)) {
                SIMCONNECT_RECV_EXCEPTION exception{};
                std::memcpy(&exception, first->data(), sizeof(exception));
                gf_logLine(fmt::format("SimConnect: {} answered the open with exception {}", session.peer,
                                       exception.dwException));
                return OpenAnswer::Answered;
            }
            gf_logAlert(fmt::format("SimConnect: {} sent record {} before its OPEN", session.peer, header.dwID));
            return OpenAnswer::Unanswered;
        }
        std::string arrived;
        if (session.inProcess) {
            // The peer answers the open as it takes it.
            arrived = session.inProcess->toClient();
            if (arrived.empty()) {
                return OpenAnswer::Unanswered;
            }
        } else {
            if (cancelled && cancelled()) {
                return OpenAnswer::Cancelled;
            }
            // Rounded up: the wait ends at the deadline, not before it.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                gf_logLine(fmt::format("SimConnect: {} took the connection but did not answer the open within {} s",
                                       session.peer, std::chrono::duration<double>(timeout).count()));
                return OpenAnswer::Unanswered;
            }
            const auto wait = session.transport->waitReadable(std::min(left, OPEN_WAIT_SLICE));
            if (wait == net::Wait::Timeout) {
                continue;
            }
            if (wait != net::Wait::Ready) {
                return OpenAnswer::Unanswered;
            }
            const auto received = session.transport->receive(chunk.data(), chunk.size());
            if (received.error != 0 || received.closed) {
                return OpenAnswer::Unanswered;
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
            static std::mutex loggedMutex;
            static std::string logged;
            std::string what =
                fmt::format("SimConnect: the pipe {} cannot be opened (error {})", target.pipeName, connected.error);
            const std::lock_guard lock(loggedMutex);
            if (what != logged) {
                gf_logAlert(what);
                logged = std::move(what);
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

SIMCONNECT_HRESULT gf_simConnectOpen(SIMCONNECT_HANDLE* handle, const char* name, std::uint32_t configIndex,
                                     std::chrono::milliseconds replyTimeout, const std::function<bool()>& cancelled)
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
        if (!session->send(scwire::OpenCall{.clientName = lf_text(name)})) {
            return SIMCONNECT_FAIL;
        }
        switch (lf_awaitOpen(*session, replyTimeout, cancelled)) {
        case OpenAnswer::Answered: break;
        case OpenAnswer::Unanswered: return SIMCONNECT_OPEN_UNANSWERED;
        case OpenAnswer::Cancelled: return SIMCONNECT_FAIL;
        }
        *handle = session.release();
        return SIMCONNECT_OK;
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("SimConnect: open failed: {}", e.what()));
        return SIMCONNECT_FAIL;
    }
}

SIMCONNECT_HRESULT SimConnect_Open(SIMCONNECT_HANDLE* handle, const char* name, void* /*window*/,
                                   std::uint32_t /*userEventWin32*/, void* /*eventHandle*/, std::uint32_t configIndex)
{
    const auto result = gf_simConnectOpen(handle, name, configIndex, SIMCONNECT_OPEN_REPLY_TIMEOUT, nullptr);
    return sc_failed(result) ? SIMCONNECT_FAIL : result;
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
    // The length of a STRINGV is known only at the end of its block.
    if (handle != nullptr) {
        const auto found = handle->definitions.find(defineId);
        if (found != handle->definitions.end() && !found->second.empty() &&
            found->second.back() == SIMCONNECT_DATATYPE_STRINGV) {
            gf_logAlert(fmt::format("SimConnect: '{}' refused in definition {}: nothing may follow its STRINGV",
                                    lf_text(datumName), defineId));
            return SIMCONNECT_FAIL;
        }
    }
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
