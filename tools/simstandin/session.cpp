/*
 * Plays the simulator's side of one client connection. gf_serveSession moves bytes between the
 * transport and a SessionCore: received packets are decoded, passed to the handleCall overload of
 * their type and logged, while tick() adds what the simulator sends unasked, such as periodic
 * data, frames and notices. Both append finished records to one output buffer, which the loop
 * takes and sends. The World is shared with other threads, so the session touches it only under
 * its lock, and sending and waiting happen outside it. A client must open first, and finish() must
 * run at the end so that the world learns the session is over.
 */
#include "tools/simstandin/session.h"

#include "simconnect/api/wire.h"
#include "tools/simstandin/simvars.h"

#include "core/codePage.h"
#include "core/geodesy.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace simstandin {
namespace {

constexpr std::chrono::seconds OPEN_WAIT{5}; // a connection must open within this
constexpr std::chrono::milliseconds POLL{5}; // notices from the inspection channel wait at most this
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
constexpr std::uint32_t MAX_RADIUS_METERS = 200000; // the simulator's limit for objects by type
constexpr std::chrono::seconds ONE_SECOND{1};

// The system events a client can subscribe to here; a name outside this set is answered with an
// exception.
enum class SystemEvent { Sim, ObjectAdded, ObjectRemoved, FlightLoaded, Frame, OneSecond };

std::optional<SystemEvent> lf_systemEvent(std::string_view name)
{
    // Names are compared in upper case, so "1sec" and "1SEC" are the same event.
    const std::string upper = gf_upper(name);
    if (upper == "SIM") {
        return SystemEvent::Sim;
    }
    if (upper == "OBJECTADDED") {
        return SystemEvent::ObjectAdded;
    }
    if (upper == "OBJECTREMOVED") {
        return SystemEvent::ObjectRemoved;
    }
    if (upper == "FLIGHTLOADED") {
        return SystemEvent::FlightLoaded;
    }
    if (upper == "FRAME") {
        return SystemEvent::Frame;
    }
    if (upper == "1SEC") {
        return SystemEvent::OneSecond;
    }
    return std::nullopt;
}

std::string lf_hex(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // The cast keeps bytes from 0x80 up from being formatted as negative numbers where char is
        // signed: the bytes 0A FF give "0aff".
        text += fmt::format("{:02x}", static_cast<unsigned char>(byte));
    }
    return text;
}

// Client-provided texts need not be UTF-8; the log must still be JSON.
std::string lf_dump(const nlohmann::json& value)
{
    // The indent of -1 keeps an entry on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8; the default handler would throw, and receive() catches only WireError.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Builds the "args" of a call's log entry from the decoded fields. It runs before the call is
// handled, so a handler can add its results to the same object.
nlohmann::json lf_argsJson(const scwire::CallArgs& args)
{
    using nlohmann::json;
    return std::visit(
        [](const auto& a) -> json {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, scwire::OpenCall>) {
                return {{"name", a.clientName},
                        {"alias", a.alias},
                        {"version",
                         fmt::format("{}.{}.{}.{}", a.versionMajor, a.versionMinor, a.buildMajor, a.buildMinor)}};
            } else if constexpr (std::is_same_v<T, scwire::SubscribeCall>) {
                return {{"eventId", a.eventId}, {"name", a.eventName}};
            } else if constexpr (std::is_same_v<T, scwire::AddDefinitionCall>) {
                return {{"defineId", a.defineId}, {"datum", a.datumName}, {"unit", a.unitsName}, {"type", a.datumType}};
            } else if constexpr (std::is_same_v<T, scwire::MapEventCall>) {
                return {{"eventId", a.eventId}, {"name", a.eventName}};
            } else if constexpr (std::is_same_v<T, scwire::AddToGroupCall>) {
                return {{"groupId", a.groupId}, {"eventId", a.eventId}, {"maskable", a.maskable}};
            } else if constexpr (std::is_same_v<T, scwire::GroupPriorityCall>) {
                return {{"groupId", a.groupId}, {"priority", a.priority}};
            } else if constexpr (std::is_same_v<T, scwire::RequestDataCall>) {
                return {{"requestId", a.requestId},
                        {"defineId", a.defineId},
                        {"objectId", a.objectId},
                        {"period", a.period}};
            } else if constexpr (std::is_same_v<T, scwire::RequestByTypeCall>) {
                return {{"requestId", a.requestId},
                        {"defineId", a.defineId},
                        {"radiusMeters", a.radiusMeters},
                        {"type", a.objectType}};
            } else if constexpr (std::is_same_v<T, scwire::SetDataCall>) {
                // Only the block's length is logged here; its content appears in the log only when
                // raw calls are switched on.
                return {{"defineId", a.defineId}, {"objectId", a.objectId}, {"bytes", a.block.size()}};
            } else if constexpr (std::is_same_v<T, scwire::TransmitEventCall>) {
                return {{"objectId", a.objectId}, {"eventId", a.eventId}, {"data", a.data}, {"groupId", a.groupId}};
            } else if constexpr (std::is_same_v<T, scwire::CreateAircraftCall>) {
                return {{"title", a.containerTitle},   {"tail", a.tailNumber},          {"latDeg", a.init.Latitude},
                        {"lonDeg", a.init.Longitude},  {"altitudeFt", a.init.Altitude}, {"headingDeg", a.init.Heading},
                        {"onGround", a.init.OnGround}, {"requestId", a.requestId}};
            } else if constexpr (std::is_same_v<T, scwire::FlightPlanCall>) {
                return {{"objectId", a.objectId}, {"path", a.path}, {"requestId", a.requestId}};
            } else {
                // Serves the calls that carry just an object and a request, removal and release. A
                // new call type also ends up here unless it gets a branch of its own, and then
                // fails to compile if it lacks these two fields.
                return {{"objectId", a.objectId}, {"requestId", a.requestId}};
            }
        },
        args);
}

// Opens the plan as the simulator would, reading the path's bytes in the ANSI
// code page, and notes in the call's log entry whether it opened and the
// airports it names.
void lf_readFlightPlan(std::string_view pathBytes, nlohmann::json& args)
{
    constexpr std::size_t MAX_PLAN_BYTES = 64 * 1024; // a plan without a route is a few hundred
    const std::optional<std::filesystem::path> path = gf_pathFromAnsi(pathBytes);
    std::ifstream in;
    // A path that can't be converted leaves the stream closed, so it is logged as not opened, just
    // like a missing file.
    if (path) {
        in.open(*path, std::ios::binary);
    }
    args["opened"] = in.is_open();
    if (!in.is_open()) {
        return;
    }
    // Reads at most this many bytes and then trims the text to what arrived; a longer file is
    // parsed from its first 64 KiB only.
    std::string text(MAX_PLAN_BYTES, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    pugi::xml_document document;
    const pugi::xml_node plan = document.load_buffer(text.data(), text.size())
                                    ? document.child("SimBase.Document").child("FlightPlan.FlightPlan")
                                    : pugi::xml_node();
    // The node is null both when the parser fails and when either element is absent. "readable" is
    // written only in that case, so an entry with "opened" true and no "readable" is a plan that
    // could be read.
    if (!plan) {
        args["readable"] = false;
        return;
    }
    // child_value gives an empty text for an element that is absent, so the entry then names no
    // airport.
    args["departureId"] = plan.child_value("DepartureID");
    args["destinationId"] = plan.child_value("DestinationID");
}

// A repeating data request, kept under its request id until it is replaced, stopped or its object
// disappears.
struct Periodic {
    std::uint32_t defineId = 0;
    std::uint32_t objectId = 0;
    bool everyFrame = false;
    Clock::duration interval{}; // when not every frame
    // The next time a timed request is answered. It starts at the time of the call, so the first
    // record goes out with the next tick; requests for each frame don't use it.
    Clock::time_point due;
};

} // namespace

// The session's state and its handling of each call.
class SessionCore::Impl {
public:
    explicit Impl(const SessionSettings& settings) : m_settings(settings) {}

    // Takes any slice of the byte stream: the reader keeps an incomplete packet until the rest
    // arrives, and one slice may hold several calls. Once the session has ended, further bytes and
    // packets are ignored.
    void receive(World& world, std::string_view bytes)
    {
        if (m_end) {
            return;
        }
        m_reader.append(bytes.data(), bytes.size());
        try {
            while (!m_end) {
                const auto packet = m_reader.next();
                if (!packet) {
                    return;
                }
                handle(scwire::gf_decodeCall(*packet), *packet, world);
            }
        } catch (const scwire::WireError& e) {
            gf_say(fmt::format("malformed message from {}: {}", clientName(), e.what()));
            m_end = SessionEnd::Malformed;
        }
    }

    // The entry for transports that keep message borders. A sound message goes straight to
    // receive(); one that doesn't hold exactly one packet is counted and logged as a client fault.
    // `message` may be cut short for a very long message, while messageBytes is its true length.
    void receiveMessage(World& world, std::string_view message, std::size_t messageBytes)
    {
        if (m_end) {
            return;
        }
        const auto fault = gf_messageFault(message, messageBytes);
        if (!fault) {
            receive(world, message);
            return;
        }
        ++world.clientFaults;
        gf_say(fmt::format("client fault: {} from {}: {} bytes, {} whole packets; {}", fault->what, clientName(),
                           fault->bytes, fault->packets,
                           fault->firstPacketBytes > 0 ? "only the first is taken" : "dropped"));
        // A fault gets its own entry in the call log, with the time in milliseconds rounded to one
        // decimal, so it can be placed among the calls around it.
        const nlohmann::json entry{{"fault", fault->what},
                                   {"bytes", fault->bytes},
                                   {"packets", fault->packets},
                                   {"timeMs", std::round(world.elapsedMs(world.now()) * 10.0) / 10.0}};
        world.calls.add(lf_dump(entry));
        // Just the first packet is passed on. A split packet has firstPacketBytes 0 and is dropped
        // whole; if its piece went to the reader, every later packet would be cut at the wrong
        // place.
        if (fault->firstPacketBytes > 0) {
            receive(world, message.substr(0, fault->firstPacketBytes));
        }
    }

    // The earliest time at which tick() may have work, but at most `poll` from now. With a poll of
    // 5 ms and a frame due in 2 ms the result is now + 2 ms. It may lie in the past when something
    // is overdue; the caller clamps that.
    Clock::time_point nextDue(const World& world, Clock::time_point now, Clock::duration poll) const
    {
        Clock::time_point due = now + poll;
        // While the OPEN record is held back, tick() does nothing else, so no other due time
        // matters.
        if (m_openDue) {
            return std::min(due, *m_openDue);
        }
        for (const auto& [id, periodic] : m_periodic) {
            // Requests for each frame need no time of their own, as they are covered by the next
            // frame below.
            if (!periodic.everyFrame) {
                due = std::min(due, periodic.due);
            }
        }
        if (world.flightRunning) {
            due = std::min(due, world.nextFrame());
        }
        if (m_secondDue) {
            due = std::min(due, *m_secondDue);
        }
        return due;
    }

    std::string takeOutput()
    {
        // Answers to calls that came during the delay wait in m_out, because a client must see the
        // OPEN record first.
        if (m_openDue) {
            return {};
        }
        std::string out;
        // The swap empties the buffer, so no record is sent twice.
        out.swap(m_out);
        return out;
    }

    std::optional<SessionEnd> ended() const { return m_end; }
    bool opened() const { return m_opened; }

    // Closes the session towards the world. The first reason wins: `why` counts only if the
    // session had not ended by itself. Calling it again changes nothing, and after it ended() has
    // a value.
    void finish(World& world, SessionEnd why)
    {
        if (!m_end) {
            m_end = why;
        }
        if (m_finished) {
            return;
        }
        // Only a session that opened has set the flag, so a refused connection leaves it as it is.
        if (m_opened) {
            world.sessionOpen = false;
        }
        gf_say(fmt::format("session of {} ended: {}", clientName(), gf_sessionEndText(*m_end)));
        m_finished = true;
    }

    // What the simulator does on its own between calls.
    void tick(World& world)
    {
        // Taken ahead of the early returns, so that frames from before the open or from its delay
        // are not handed to the client later.
        const auto frames = world.takeFrames();
        if (!m_opened || m_end) {
            return;
        }
        if (m_openDue) {
            // Notices stay queued in the world until the OPEN record has gone out, and are then
            // delivered by this same tick.
            if (world.now() < *m_openDue) {
                return;
            }
            // Before whatever the calls that came meanwhile have answered.
            m_out.insert(0, records::open(m_settings.identity, m_settings.openBytes));
            m_openDue.reset();
            gf_say(fmt::format("{} answered", clientName()));
        }
        for (const auto& notice : world.notices) {
            takeNotice(world, notice);
        }
        world.notices.clear();
        const auto now = world.now();
        // The iterator moves on by hand because erase() already returns the next entry.
        for (auto it = m_periodic.begin(); it != m_periodic.end();) {
            auto& periodic = it->second;
            const SimObject* object = world.find(periodic.objectId);
            // A removed object ends its requests here, without a message to the client. The
            // definition is checked as well since sendData looks it up with at(), which would
            // throw.
            if (object == nullptr || !m_definitions.contains(periodic.defineId)) {
                it = m_periodic.erase(it); // the object is gone
                continue;
            }
            if (periodic.everyFrame) {
                // One record for each frame since the last tick. If two frames have passed, the
                // client gets two, both with the object's present state.
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    sendData(world, false, it->first, periodic.defineId, *object, 1, 1);
                }
            } else if (now >= periodic.due) {
                // While the flight is paused nothing is sent, but the due time still moves on, so
                // no backlog waits for the resume.
                if (world.flightRunning) {
                    sendData(world, false, it->first, periodic.defineId, *object, 1, 1);
                }
                // Adding the interval to the due time, not to now, keeps the beat: due at 10.000 s
                // and served at 10.004 s, the next is due at 11.000 s. After a long gap, say
                // served at 12.5 s, 11.0 s has passed already, so the request restarts at 13.5 s
                // instead of sending a burst.
                periodic.due += periodic.interval;
                if (periodic.due <= now) {
                    periodic.due = now + periodic.interval;
                }
            }
            ++it;
        }
        // Frame events follow the data of the same frames, so a client that acts on the event has
        // the new data already.
        for (const float rate : frames) {
            notify(SystemEvent::Frame, [rate](std::uint32_t id) { return records::frame(id, rate); });
        }
        tickSecond(world, now);
    }

private:
    // Used in log lines, also before the open, when no name is known yet.
    std::string clientName() const { return m_clientName.empty() ? "a client" : "'" + m_clientName + "'"; }

    bool subscribed(SystemEvent event) const
    {
        return std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                           [event](const auto& s) { return s.first == event; });
    }

    // To every client event id subscribed to the system event.
    template <typename Make>
    void notify(SystemEvent event, Make make)
    {
        // Subscriptions are kept as they came, so an event subscribed to under two ids gives two
        // records.
        for (const auto& [kind, eventId] : m_subscriptions) {
            if (kind == event) {
                m_out += make(eventId);
            }
        }
    }

    // "1sec": while the flight runs; a paused flight starts the second again
    // at its resume, so no event piles up.
    void tickSecond(const World& world, Clock::time_point now)
    {
        // Empty until the first "1sec" subscription.
        if (!m_secondDue) {
            return;
        }
        if (!world.flightRunning) {
            m_secondDue = now + ONE_SECOND;
            return;
        }
        if (now < *m_secondDue) {
            return;
        }
        notify(SystemEvent::OneSecond, [](std::uint32_t id) { return records::event(id, 0); });
        *m_secondDue += ONE_SECOND;
        // A late tick sends a single event: due at 10.0 s and served at 12.3 s, the next comes at
        // 13.3 s, and the seconds between are skipped.
        if (*m_secondDue <= now) {
            m_secondDue = now + ONE_SECOND;
        }
    }

    // Turns something queued in the world into records. Except for quit and exceptions, which go
    // to the client regardless, a notice reaches only the ids subscribed to its event.
    void takeNotice(World& world, const Notice& notice)
    {
        switch (notice.kind) {
        case Notice::Kind::SimRunning:
            notify(SystemEvent::Sim, [&](std::uint32_t id) { return records::event(id, notice.running ? 1 : 0); });
            break;
        case Notice::Kind::FlightLoaded:
            // The notice decides the form: a record that carries the file name, or a plain event
            // with data 0.
            notify(SystemEvent::FlightLoaded, [&](std::uint32_t id) {
                return notice.asFilenameRecord ? records::fileName(id, notice.fileName) : records::event(id, 0);
            });
            break;
        case Notice::Kind::Quit:
            // The record is written before the end is set, and the serving loop sends pending
            // output before it looks at the end, so the client still receives the quit.
            m_out += records::quit();
            world.quitRequested = true;
            m_end = SessionEnd::Quit;
            break;
        case Notice::Kind::Exception: m_out += records::exception(notice.exception, notice.sendId, notice.index); break;
        }
    }

    // Appends one data record with the object's state as it is at this moment. The definition must
    // exist, which the callers check. A single answer is entry 1 of 1; answers by type number
    // their entries.
    void sendData(const World& world, bool byType, std::uint32_t requestId, std::uint32_t defineId,
                  const SimObject& object, std::uint32_t entry, std::uint32_t outOf)
    {
        const Definition& definition = m_definitions.at(defineId);
        const records::DataHeader header{
            byType, requestId, object.id, defineId, entry, outOf, static_cast<std::uint32_t>(definition.size())};
        m_out += records::objectData(header, gf_layoutBlock(definition, world, object, m_settings.stringVMultiple));
    }

    // Sends the exception for the call and returns its number, for the call log.
    std::uint32_t fail(const scwire::Call& call, SIMCONNECT_EXCEPTION exception, std::uint32_t index)
    {
        // packetId tells the client which of its calls failed. `index` is the argument at fault,
        // counted from 1 without the connection handle: a subscription's event name is 2, the data
        // block of a set call is 6.
        m_out += records::exception(exception, call.packetId, index);
        return exception;
    }

    // Checks the order of calls, runs the handler and writes one log entry, whether the call
    // succeeded or not. The entry is written last because the handler supplies the exception and
    // may add to args.
    void handle(const scwire::Call& call, std::string_view packet, World& world)
    {
        const bool isOpen = std::holds_alternative<scwire::OpenCall>(call.args);
        // Equal values are the two wrong cases: an Open when already opened, or another call when
        // not yet opened. The throw ends the session through receive(), and such a call is not
        // logged.
        if (isOpen == m_opened) {
            throw scwire::WireError(isOpen ? std::string("a second Open")
                                           : fmt::format("{} before Open", scwire::gf_callName(call.args)));
        }
        std::optional<std::uint32_t> exception;
        nlohmann::json args = lf_argsJson(call.args);
        // The overload for the call's type is chosen at compile time, so each type in CallArgs
        // needs a handleCall, even one that does nothing.
        std::visit([&](const auto& a) { exception = handleCall(world, call, a, args); }, call.args);
        nlohmann::json entry{{"call", scwire::gf_callName(call.args)},
                             {"packet", call.packetId},
                             {"protocol", call.protocol},
                             {"timeMs", std::round(world.elapsedMs(world.now()) * 10.0) / 10.0},
                             {"args", std::move(args)}};
        if (exception) {
            entry["exception"] = *exception;
        }
        if (world.rawCalls) {
            entry["bytes"] = lf_hex(packet);
        }
        world.calls.add(lf_dump(entry));
    }

    using Result = std::optional<std::uint32_t>;

    // Either accepts the client or ends the session as Refused. The protocol is checked first, so
    // an open with an unsupported one uses up none of the scripted refusals. Scripted mismatches
    // come before plain refusals: with mismatchOpens 2 and refuseOpens 1, the first two opens get
    // an exception, the third is dropped and the fourth succeeds.
    Result handleCall(World& world, const scwire::Call& call, const scwire::OpenCall& a, nlohmann::json&)
    {
        if (call.protocol < scwire::OLDEST_PROTOCOL_VERSION || call.protocol > m_settings.newestProtocol) {
            // The record still goes out although the session ends here, as output is sent after
            // each batch of calls.
            m_out += records::exception(SIMCONNECT_EXCEPTION_VERSION_MISMATCH, call.packetId, 0);
            m_end = SessionEnd::Refused;
            gf_say(fmt::format("refused the open of '{}': protocol {} (served: {} to {})", a.clientName, call.protocol,
                               scwire::OLDEST_PROTOCOL_VERSION, m_settings.newestProtocol));
            return SIMCONNECT_EXCEPTION_VERSION_MISMATCH;
        }
        if (world.mismatchOpens > 0) {
            --world.mismatchOpens;
            m_out += records::exception(SIMCONNECT_EXCEPTION_VERSION_MISMATCH, call.packetId, 0);
            m_end = SessionEnd::Refused;
            gf_say(fmt::format("refused the open of '{}' with a version mismatch ({} more to refuse)", a.clientName,
                               world.mismatchOpens));
            return SIMCONNECT_EXCEPTION_VERSION_MISMATCH;
        }
        if (world.refuseOpens > 0) {
            // A simulator still loading takes the connection and drops it.
            --world.refuseOpens;
            m_end = SessionEnd::Refused;
            gf_say(fmt::format("refused the open of '{}' ({} more to refuse)", a.clientName, world.refuseOpens));
            // No exception is returned because the client is sent none; it just sees the
            // connection close.
            return std::nullopt;
        }
        // Set at once even when the answer is delayed, so calls that follow are accepted and the
        // time limit for opening no longer applies.
        m_opened = true;
        m_clientName = a.clientName;
        world.sessionOpen = true;
        world.clientName = a.clientName;
        world.notices.clear(); // meant for an earlier client
        if (world.openDelay > Clock::duration::zero()) {
            // Nothing goes out before the OPEN record: tick() sends it when due.
            m_openDue = world.now() + world.openDelay;
            gf_say(fmt::format("'{}' connected; its open is answered in {:.1f} s", a.clientName,
                               std::chrono::duration<double>(world.openDelay).count()));
            return std::nullopt;
        }
        m_out += records::open(m_settings.identity, m_settings.openBytes);
        gf_say(fmt::format("'{}' connected", a.clientName));
        return std::nullopt;
    }

    Result handleCall(World& world, const scwire::Call& call, const scwire::SubscribeCall& a, nlohmann::json&)
    {
        // An unknown name leaves no subscription behind.
        const auto event = lf_systemEvent(a.eventName);
        if (!event) {
            return fail(call, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 2);
        }
        m_subscriptions.emplace_back(*event, a.eventId);
        // The first subscription starts the second; later ones join it, so all ids get the event
        // at the same time.
        if (*event == SystemEvent::OneSecond && !m_secondDue) {
            m_secondDue = world.now() + ONE_SECOND;
        }
        // A new subscriber learns at once that the flight is running. During a pause nothing is
        // sent now, and the resume is reported by its notice.
        if (*event == SystemEvent::Sim && world.flightRunning) {
            m_out += records::event(a.eventId, 1);
        }
        return std::nullopt;
    }

    // Appends a datum to a definition, which comes into being with its first one. The order of
    // these calls is the order of the values in the data blocks.
    Result handleCall(World&, const scwire::Call& call, const scwire::AddDefinitionCall& a, nlohmann::json&)
    {
        Datum datum{a.datumName, a.unitsName, a.datumType, nullptr, 1.0};
        const auto problem = gf_resolveDatum(datum);
        // Returns before the datum is added, so a first datum of unknown type doesn't create the
        // definition either.
        if (problem == DatumProblem::UnknownType) {
            return fail(call, SIMCONNECT_EXCEPTION_ERROR, 4);
        }
        // Added before the other problems are reported, so a datum with an unknown name or unit
        // still keeps its place in the definition, and the datum count matches the client's calls.
        m_definitions[a.defineId].push_back(datum);
        switch (problem) {
        case DatumProblem::None: return std::nullopt;
        case DatumProblem::UnknownName: return fail(call, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 2);
        case DatumProblem::UnknownUnit: return fail(call, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 3);
        case DatumProblem::WrongType:
        // UnknownType has already returned above, so only WrongType gets here.
        case DatumProblem::UnknownType: return fail(call, SIMCONNECT_EXCEPTION_ERROR, 4);
        }
        return std::nullopt;
    }

    Result handleCall(World&, const scwire::Call&, const scwire::MapEventCall& a, nlohmann::json&)
    {
        // The name isn't checked here. Mapping an id again replaces its name, and
        // TransmitEventCall looks it up when the event is sent.
        m_events[a.eventId] = a.eventName;
        return std::nullopt;
    }

    // Accepted and logged, with no effect on the session.
    Result handleCall(World&, const scwire::Call&, const scwire::AddToGroupCall&, nlohmann::json&)
    {
        return std::nullopt;
    }

    // Like adding to a group: the call log is the only trace it leaves.
    Result handleCall(World&, const scwire::Call&, const scwire::GroupPriorityCall&, nlohmann::json&)
    {
        return std::nullopt;
    }

    // Answers once or stores a repeating request. A request id has at most one, so a new request
    // under the same id replaces the old. The definition and the object are checked even for
    // NEVER, so stopping a request for an object that is gone gives an exception; tick() has
    // dropped that request or will do so.
    Result handleCall(World& world, const scwire::Call& call, const scwire::RequestDataCall& a, nlohmann::json&)
    {
        if (!m_definitions.contains(a.defineId)) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 2);
        }
        const SimObject* object = world.find(a.objectId);
        if (object == nullptr) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 3);
        }
        const auto now = world.now();
        switch (a.period) {
        case SIMCONNECT_PERIOD_NEVER: m_periodic.erase(a.requestId); return std::nullopt;
        // Answered right here, also while the flight is paused, and a repeating request under this
        // id ends.
        case SIMCONNECT_PERIOD_ONCE:
            m_periodic.erase(a.requestId);
            sendData(world, false, a.requestId, a.defineId, *object, 1, 1);
            return std::nullopt;
        case SIMCONNECT_PERIOD_VISUAL_FRAME:
        // Both kinds of frame are the same here: one record for each frame of the world.
        case SIMCONNECT_PERIOD_SIM_FRAME:
            m_periodic[a.requestId] = Periodic{a.defineId, a.objectId, true, {}, now};
            return std::nullopt;
        case SIMCONNECT_PERIOD_SECOND:
            m_periodic[a.requestId] = Periodic{a.defineId, a.objectId, false, std::chrono::seconds{1}, now};
            return std::nullopt;
        // A period outside those above is refused and leaves an earlier request under this id
        // running.
        default: return fail(call, SIMCONNECT_EXCEPTION_ERROR, 4);
        }
    }

    // Sends one record for each aircraft within the radius around the user, the user's own left
    // out.
    Result handleCall(World& world, const scwire::Call& call, const scwire::RequestByTypeCall& a, nlohmann::json&)
    {
        if (!m_definitions.contains(a.defineId)) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 2);
        }
        // The limit itself is allowed: 200000 m passes and 200001 m fails.
        if (a.radiusMeters > MAX_RADIUS_METERS) {
            return fail(call, SIMCONNECT_EXCEPTION_ERROR, 3);
        }
        const SimObject& self = world.user();
        std::vector<const SimObject*> found;
        // This world has aircraft only.
        const bool aircraft =
            a.objectType == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT || a.objectType == SIMCONNECT_SIMOBJECT_TYPE_ALL;
        for (const auto& [id, object] : world.objects()) {
            // Distances come in nautical miles and are converted to metres, so an aircraft 10 NM
            // away counts as 18520 m. One exactly on the radius is included. A type other than
            // aircraft or all finds nothing, which is not an error.
            if (aircraft && &object != &self &&
                gf_distanceNm({self.latDeg, self.lonDeg}, {object.latDeg, object.lonDeg}) * METRES_PER_NM <=
                    a.radiusMeters) {
                found.push_back(&object);
            }
        }
        // Without this setting an empty result sends nothing at all, since the loop below has no
        // entry to run for.
        if (found.empty() && m_settings.emptyByTypeReply) {
            // Entry 0 of 0, no datum and no block.
            m_out += records::objectData({true, a.requestId, 0, a.defineId, 0, 0, 0}, {});
            return std::nullopt;
        }
        // Entries count from 1, so three aircraft give 1 of 3, 2 of 3 and 3 of 3, and a client
        // knows the last when entry equals outOf.
        for (std::size_t i = 0; i < found.size(); ++i) {
            sendData(world, true, a.requestId, a.defineId, *found[i], static_cast<std::uint32_t>(i + 1),
                     static_cast<std::uint32_t>(found.size()));
        }
        return std::nullopt;
    }

    // Writes a block of values to an object, laid out by the definition in the same way as the
    // blocks that are sent.
    Result handleCall(World& world, const scwire::Call& call, const scwire::SetDataCall& a, nlohmann::json&)
    {
        const auto definition = m_definitions.find(a.defineId);
        if (definition == m_definitions.end()) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 1);
        }
        SimObject* object = world.find(a.objectId);
        if (object == nullptr) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 2);
        }
        // Counts of 0 and 1 both mean a single block.
        if (a.arrayCount > 1) {
            return fail(call, SIMCONNECT_EXCEPTION_ERROR, 4); // arrays of blocks are not modelled
        }
        const auto applied = gf_applyBlock(definition->second, a.block, *object, m_settings.stringVMultiple);
        if (!applied.sizeMatches) {
            return fail(call, SIMCONNECT_EXCEPTION_SIZE_MISMATCH, 6);
        }
        // Runs before the move is noted, so what is recorded is the settled position. An altitude
        // written without a move needs settling too.
        if (applied.moved || applied.altitudeWritten) {
            world.settleAi(*object);
        }
        if (applied.moved) {
            ++object->positionUpdates;
            world.noteMoved(*object);
        } else {
            // Spoilers and throttles: the trace keeps each value.
            for (const auto& [name, value] : applied.written) {
                world.trace.add(TraceKind::Data, world.elapsedS(), world.sample(*object), {}, name, value);
            }
        }
        return std::nullopt;
    }

    // Applies a mapped event to an object. The object is looked up first, so when both ids are
    // unknown the exception names the object.
    Result handleCall(World& world, const scwire::Call& call, const scwire::TransmitEventCall& a, nlohmann::json& args)
    {
        SimObject* object = world.find(a.objectId);
        if (object == nullptr) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 1);
        }
        const auto event = m_events.find(a.eventId);
        if (event == m_events.end()) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 2);
        }
        args["event"] = event->second;
        // An event that has no effect is not an exception: the log says whether it was applied,
        // and the trace records it either way.
        args["applied"] = World::applyEvent(*object, event->second, a.data);
        // The data is traced as a signed number, so 0xFFFFFFFF appears as -1.
        world.trace.add(TraceKind::Event, world.elapsedS(), world.sample(*object), {}, event->second,
                        static_cast<double>(static_cast<std::int32_t>(a.data)));
        return std::nullopt;
    }

    // Creates an AI aircraft, or fails as for a title the simulator doesn't know. On success the
    // client gets the ObjectAdded events first and then the record that ties its request id to the
    // new object id.
    Result handleCall(World& world, const scwire::Call& call, const scwire::CreateAircraftCall& a, nlohmann::json& args)
    {
        const std::string title = gf_upper(a.containerTitle);
        // The title is compared in upper case, so both sets must hold upper-case titles. A refused
        // title fails even when it is installed; with installedTitles unset, every other title is
        // accepted.
        if (world.refusedTitles.contains(title) || (world.installedTitles && !world.installedTitles->contains(title))) {
            return fail(call, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, 1);
        }
        const SimObject& object = world.createAi(a.containerTitle, a.tailNumber, a.init);
        args["objectId"] = object.id;
        // The trace keeps the position and attitude the client asked for, not what the world made
        // of them.
        TraceSample requested{object.id,
                              object.atcId,
                              a.init.Latitude,
                              a.init.Longitude,
                              a.init.Altitude,
                              world.groundAltitudeFt(a.init.Latitude, a.init.Longitude),
                              a.init.OnGround != 0,
                              a.init.Heading,
                              a.init.Pitch,
                              a.init.Bank};
        world.trace.add(TraceKind::Create, world.elapsedS(), requested, a.containerTitle);
        const std::uint32_t id = object.id;
        notify(SystemEvent::ObjectAdded, [id](std::uint32_t eventId) { return records::objectAddRemove(eventId, id); });
        m_out += records::assignedObjectId(a.requestId, id);
        return std::nullopt;
    }

    // The AI calls act on AI aircraft, never on the user's.
    Result aiObject(World& world, const scwire::Call& call, std::uint32_t objectId, SimObject*& object)
    {
        // `object` is set for the caller and is valid only when nothing is returned. On failure
        // the exception has already been sent, so the caller just passes the result on.
        object = world.find(objectId);
        if (object == nullptr) {
            return fail(call, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, 1);
        }
        if (object->kind == ObjectKind::User) {
            return fail(call, SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE, 1);
        }
        return std::nullopt;
    }

    Result handleCall(World& world, const scwire::Call& call, const scwire::RemoveObjectCall& a, nlohmann::json&)
    {
        SimObject* object = nullptr;
        if (auto failed = aiObject(world, call, a.objectId, object)) {
            return failed;
        }
        // Traced before the removal, because the sample needs the object, which must not be used
        // afterwards. Data requests for it are dropped by the next tick.
        world.trace.add(TraceKind::Remove, world.elapsedS(), world.sample(*object));
        world.remove(a.objectId);
        const std::uint32_t id = a.objectId;
        notify(SystemEvent::ObjectRemoved,
               [id](std::uint32_t eventId) { return records::objectAddRemove(eventId, id); });
        return std::nullopt;
    }

    Result handleCall(World& world, const scwire::Call& call, const scwire::ReleaseControlCall& a, nlohmann::json&)
    {
        SimObject* object = nullptr;
        if (auto failed = aiObject(world, call, a.objectId, object)) {
            return failed;
        }
        // Only the flag is set, and the client gets no answer.
        object->released = true;
        return std::nullopt;
    }

    Result handleCall(World& world, const scwire::Call& call, const scwire::FlightPlanCall& a, nlohmann::json& args)
    {
        SimObject* object = nullptr;
        if (auto failed = aiObject(world, call, a.objectId, object)) {
            return failed;
        }
        // The path is kept as the bytes the client sent. Reading the plan only adds to the log
        // entry; one that can't be opened causes no exception.
        object->flightPlan = a.path;
        lf_readFlightPlan(a.path, args);
        return std::nullopt;
    }

    // A reference, so the settings must outlive the session.
    const SessionSettings& m_settings;
    scwire::PacketReader m_reader{scwire::CALL_HEADER_BYTES};
    std::string m_out; // records to send, taken by the transport
    // Why the session ended. Once set, input is ignored and the serving loop stops after sending
    // what is left.
    std::optional<SessionEnd> m_end;
    bool m_opened = false;
    bool m_finished = false;
    std::string m_clientName;
    // Built up datum by datum, by define id, and read for each data record sent or block applied.
    std::map<std::uint32_t, Definition> m_definitions;
    std::map<std::uint32_t, std::string> m_events; // client event id -> simulator event name
    std::vector<std::pair<SystemEvent, std::uint32_t>> m_subscriptions;
    std::map<std::uint32_t, Periodic> m_periodic; // by request id
    std::optional<Clock::time_point> m_secondDue; // the next "1sec", once subscribed
    std::optional<Clock::time_point> m_openDue;   // a delayed OPEN record not sent yet
};

SessionCore::SessionCore(const SessionSettings& settings) : m_impl(std::make_unique<Impl>(settings)) {}
// Defined here because the unique_ptr can destroy Impl only where its definition is known.
SessionCore::~SessionCore() = default;
void SessionCore::receive(World& world, std::string_view bytes)
{
    m_impl->receive(world, bytes);
}
void SessionCore::receiveMessage(World& world, std::string_view message, std::size_t messageBytes)
{
    m_impl->receiveMessage(world, message, messageBytes);
}
void SessionCore::tick(World& world)
{
    m_impl->tick(world);
}
Clock::time_point SessionCore::nextDue(const World& world, Clock::time_point now, Clock::duration poll) const
{
    return m_impl->nextDue(world, now, poll);
}
std::string SessionCore::takeOutput()
{
    return m_impl->takeOutput();
}
std::optional<SessionEnd> SessionCore::ended() const
{
    return m_impl->ended();
}
bool SessionCore::opened() const
{
    return m_impl->opened();
}
void SessionCore::finish(World& world, SessionEnd why)
{
    m_impl->finish(world, why);
}

// Says whether a message fails to hold exactly one packet. No value means either a sound message
// or one whose size field is impossible; that one goes on to the packet reader, which ends the
// session as malformed. A 300-byte message whose packets say 100 and 200 gives 2 packets and
// firstPacketBytes 100; one of 300 bytes whose first packet says 400 is split.
std::optional<MessageFault> gf_messageFault(std::string_view message, std::size_t messageBytes)
{
    // The size at the front of the packet at `offset`, or nothing when fewer than four bytes are
    // left or the value can't be a packet's size. It is copied with memcpy since the offset need
    // not be aligned.
    const auto sizeAt = [&](std::size_t offset) -> std::optional<std::size_t> {
        if (message.size() - offset < sizeof(std::uint32_t)) {
            return std::nullopt;
        }
        std::uint32_t size = 0;
        std::memcpy(&size, message.data() + offset, sizeof(size));
        if (size < scwire::CALL_HEADER_BYTES || size > scwire::MAX_PACKET_BYTES) {
            return std::nullopt;
        }
        return size;
    };
    if (messageBytes == 0) {
        return std::nullopt;
    }
    const auto first = sizeAt(0);
    // With fewer than four bytes the size can't be read at all; that case goes on and counts as a
    // split packet.
    if (!first && message.size() >= sizeof(std::uint32_t)) {
        return std::nullopt; // no packet's size: malformed
    }
    if (first && *first == messageBytes) {
        return std::nullopt;
    }
    MessageFault fault;
    fault.bytes = messageBytes;
    if (!first || *first > messageBytes) {
        fault.what = "a packet split across messages";
        return fault;
    }
    fault.what = "several packets in one message";
    fault.firstPacketBytes = *first;
    for (std::size_t offset = 0; offset < message.size();) {
        const auto size = sizeAt(offset);
        // Stops at the first packet that isn't whole, so packets of 100 and 250 in 300 bytes count
        // as one. For a message that was cut short, only the packets in the kept bytes are
        // counted. Each accepted size is at least a header, so the loop moves on.
        if (!size || *size > message.size() - offset) {
            break;
        }
        offset += *size;
        ++fault.packets;
    }
    return fault;
}

const char* gf_sessionEndText(SessionEnd end)
{
    switch (end) {
    case SessionEnd::ClosedByClient: return "closed by the client";
    case SessionEnd::Refused: return "open refused";
    case SessionEnd::Malformed: return "malformed message";
    case SessionEnd::NoOpen: return "no open in time";
    case SessionEnd::ReceiveFailed: return "receive failed";
    case SessionEnd::SendFailed: return "send failed";
    case SessionEnd::Quit: return "simulator quit";
    case SessionEnd::Stopped: return "stand-in stopped";
    }
    // Reached only by a value outside the enum.
    return "?";
}

// Runs one connection until it ends and returns why. Each pass advances the world, lets the
// session act, sends, and then waits briefly for input. The reason may come from this loop, kept
// in `end`, or from the session itself.
SessionEnd gf_serveSession(scwire::Transport& transport, SharedWorld& world, const SessionSettings& settings,
                           const std::atomic<bool>& stop)
{
    SessionCore session(settings);
    const auto openDeadline = Clock::now() + OPEN_WAIT;
    std::vector<char> chunk(RECEIVE_CHUNK);
    std::optional<SessionEnd> end;
    const bool byMessage = transport.readsMessages();
    // The message being put together from its pieces: its first bytes (no
    // packet is longer) and its length.
    std::string message;
    std::size_t messageBytes = 0;
    // Sends what the session has to send; the reason to end when that fails.
    const auto flush = [&] {
        const std::string out = session.takeOutput();
        // Also covers a delayed open, when the session holds its output back.
        if (out.empty()) {
            return;
        }
        if (const int error = transport.sendAll(out); error != 0) {
            gf_say(fmt::format("sending to the client failed with error {}", error));
            end = SessionEnd::SendFailed;
        }
    };
    while (!end) {
        // Looked at on each pass, and a wait lasts at most POLL, so an idle session notices the
        // stop within about 5 ms.
        if (stop.load()) {
            end = SessionEnd::Stopped;
            break;
        }
        const auto now = Clock::now();
        if (!session.opened() && now > openDeadline) {
            end = SessionEnd::NoOpen;
            break;
        }
        Clock::time_point nextDue;
        {
            // The lock covers only this block. Sending and waiting come after it, so a slow client
            // doesn't hold up the other users of the world.
            auto locked = world.lock();
            locked->advance(now);
            session.tick(*locked);
            nextDue = session.nextDue(*locked, now, POLL);
        }
        flush();
        // Checked after the flush, so that a quit record is on its way before the session ends.
        if (end || session.ended()) {
            break;
        }
        // Rounded up, so 1.2 ms becomes 2 ms; rounding down would wake too early and then spin
        // with waits of 0 until the time came. The clamp turns an overdue time into no wait.
        const auto wait =
            std::clamp(std::chrono::ceil<std::chrono::milliseconds>(nextDue - now), std::chrono::milliseconds{0}, POLL);
        const auto ready = transport.waitReadable(wait);
        if (ready == net::Wait::Timeout) {
            continue;
        }
        // A wait that neither timed out nor found data is treated as a failed receive with the
        // transport's last error.
        const auto received = ready == net::Wait::Ready ? transport.receive(chunk.data(), chunk.size())
                                                        : net::ReceiveResult{.error = transport.lastError()};
        if (received.error != 0) {
            gf_say(fmt::format("receiving from the client failed with error {}", received.error));
            end = SessionEnd::ReceiveFailed;
            break;
        }
        if (received.closed) {
            end = SessionEnd::ClosedByClient;
            break;
        }
        const std::string_view bytes(chunk.data(), received.bytes);
        if (byMessage) {
            if (message.size() <= scwire::MAX_PACKET_BYTES) {
                // Keeps at most one byte more than the largest packet, so an endless message can't
                // fill memory. Its true length goes on counting below, and that is what the fault
                // check compares.
                message.append(bytes.substr(0, scwire::MAX_PACKET_BYTES + 1 - message.size()));
            }
            messageBytes += bytes.size();
            // The message isn't complete yet; going round the loop keeps the world and the
            // periodic data moving between its pieces.
            if (!received.messageEnd) {
                continue;
            }
        }
        {
            auto locked = world.lock();
            locked->advance(Clock::now()); // calls are logged at the time they arrive
            if (byMessage) {
                session.receiveMessage(*locked, message, messageBytes);
                // Cleared after each complete message, faulty or not, so nothing of it leaks into
                // the next.
                message.clear();
                messageBytes = 0;
            } else {
                session.receive(*locked, bytes);
            }
        }
        // Answers go out at once instead of after the next wait, and so do the last records of a
        // session that has just ended, such as the exception for a refused open.
        flush();
        if (session.ended()) {
            break;
        }
    }
    auto locked = world.lock();
    // The loop ends only when one of the two reasons is set. If both are, the session's own stays:
    // when sending the quit record fails, the result is still Quit.
    session.finish(*locked, end ? *end : *session.ended());
    return *session.ended();
}

} // namespace simstandin
