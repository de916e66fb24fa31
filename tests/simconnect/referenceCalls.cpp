// referenceCalls: makes the calls of tests/simconnect/nodeCheck/referenceCalls.json
// through the program's SimConnect client layer, so that the node-simconnect
// cross-check can compare the packets byte for byte with node-simconnect's
// for the same calls. The simulator is the one SimConnect.cfg in the working
// folder names (the program reads it beside itself; this tool lives in the
// build tree).
//
// The calls go out in the file's order after the Open. An "objectId" of
// "created" names the object the last AICreateNonATCAircraft got: each
// creation waits for its object id before the next call. After the last call
// it waits for the ObjectRemoved event of that object, so that every call has
// been taken before the close. Exits 0 when every call went out and no
// exception came back.
//
//   referenceCalls <referenceCalls.json>
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/inProcess.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Budget for one wait, not for the whole run: dispatchUntil takes a fresh deadline each time, so a
// file with several creations may run for longer than this in total.
constexpr auto REPLY_TIMEOUT = 5s;

// What lf_collect has picked up from the dispatched records. Run owns the one instance and passes
// its address as the dispatch context, so the callback fills it while Run's waits read it. Entries
// pile up over the run, except that create drops old answers to the request id it is about to use.
struct Replies {
    // Empty until the calls subscribe to "ObjectRemoved". An empty optional equals no number, so
    // add/remove events that arrive before that are ignored.
    std::optional<std::uint32_t> removedEventId;                   // the client event id of "ObjectRemoved"
    std::vector<std::pair<std::uint32_t, std::uint32_t>> assigned; // request id, object id
    std::vector<std::uint32_t> removed;                            // object ids
    std::vector<std::string> exceptions;
};

// Dispatch callback: dwID says which larger structure the record really is, and the cast follows
// from it. Records of other kinds are dropped. Exceptions are stored as text here and thrown later
// by dispatchUntil, so nothing is thrown on purpose out of the callback, through the client layer
// that called it.
void lf_collect(SIMCONNECT_RECV* record, std::uint32_t, void* context)
{
    auto& replies = *static_cast<Replies*>(context);
    if (record->dwID == SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID) {
        const auto* assigned = reinterpret_cast<const SIMCONNECT_RECV_ASSIGNED_OBJECT_ID*>(record);
        replies.assigned.emplace_back(assigned->dwRequestID, assigned->dwObjectID);
    } else if (record->dwID == SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE) {
        const auto* event = reinterpret_cast<const SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE*>(record);
        // The same record type can carry other object events, so the client event id has to match
        // the subscribed one before dwData is taken as a removed object's id.
        if (replies.removedEventId == event->uEventID) {
            replies.removed.push_back(event->dwData);
        }
    } else if (record->dwID == SIMCONNECT_RECV_ID_EXCEPTION) {
        const auto* exception = reinterpret_cast<const SIMCONNECT_RECV_EXCEPTION*>(record);
        replies.exceptions.push_back(fmt::format("exception {} for send id {} (argument {})", exception->dwException,
                                                 exception->dwSendID, exception->dwIndex));
    }
}

// Throws with the call's name when it fails.
void lf_check(SIMCONNECT_HRESULT result, const std::string& call)
{
    // Sees just the result the client layer returns at once. A call the simulator rejects comes
    // back later as an exception record, which dispatchUntil turns into an error.
    if (!sc_succeeded(result)) {
        throw std::runtime_error(fmt::format("{} failed", call));
    }
}

// Plays the calls of the file on an open connection and keeps what later calls depend on: the
// replies so far and the id of the last created object. The handle is borrowed; lf_run opens and
// closes it. Use it as lf_run does: call() for the entries in order, then awaitRemoval() once.
class Run {
public:
    explicit Run(SIMCONNECT_HANDLE handle) : m_handle(handle) {}

    // Picks the SimConnect function by the entry's "call" name and reads its arguments from the
    // same entry; a missing key throws from at(). Creation is the one call that waits for its
    // answer. The others return once the client layer has taken them, so their exceptions surface
    // at the next creation or in awaitRemoval.
    void call(const json& c)
    {
        const auto name = c.at("call").get<std::string>();
        const auto u32 = [&c](const char* key) { return c.at(key).get<std::uint32_t>(); };
        if (name == "SubscribeToSystemEvent") {
            const auto systemEvent = c.at("name").get<std::string>();
            if (systemEvent == "ObjectRemoved") {
                // Remembered for lf_collect. Without this id the removal events would be dropped
                // and awaitRemoval could end only in its timeout.
                m_replies.removedEventId = u32("eventId");
            }
            lf_check(SimConnect_SubscribeToSystemEvent(m_handle, u32("eventId"), systemEvent.c_str()), name);
        } else if (name == "AddToDataDefinition") {
            const auto& unit = c.at("unit");
            // A JSON null becomes a null pointer in the call, which differs from an empty text.
            // The text sits in a named variable because its c_str() must stay valid until the call
            // is done.
            const std::string unitText = unit.is_null() ? std::string() : unit.get<std::string>();
            lf_check(SimConnect_AddToDataDefinition(m_handle, u32("defineId"), c.at("name").get<std::string>().c_str(),
                                                    unit.is_null() ? nullptr : unitText.c_str(),
                                                    static_cast<SIMCONNECT_DATATYPE>(u32("type")),
                                                    c.value("epsilon", 0.0f), c.value("datumId", SIMCONNECT_UNUSED)),
                     name);
        } else if (name == "MapClientEventToSimEvent") {
            lf_check(
                SimConnect_MapClientEventToSimEvent(m_handle, u32("eventId"), c.at("name").get<std::string>().c_str()),
                name);
        } else if (name == "AddClientEventToNotificationGroup") {
            lf_check(SimConnect_AddClientEventToNotificationGroup(m_handle, u32("groupId"), u32("eventId"),
                                                                  c.at("maskable").get<bool>()),
                     name);
        } else if (name == "SetNotificationGroupPriority") {
            lf_check(SimConnect_SetNotificationGroupPriority(m_handle, u32("groupId"), u32("priority")), name);
        } else if (name == "RequestDataOnSimObject") {
            lf_check(SimConnect_RequestDataOnSimObject(m_handle, u32("requestId"), u32("defineId"), objectId(c),
                                                       static_cast<SIMCONNECT_PERIOD>(u32("period"))),
                     name);
        } else if (name == "RequestDataOnSimObjectType") {
            lf_check(SimConnect_RequestDataOnSimObjectType(m_handle, u32("requestId"), u32("defineId"),
                                                           u32("radiusMeters"),
                                                           static_cast<SIMCONNECT_SIMOBJECT_TYPE>(u32("objectType"))),
                     name);
        } else if (name == "AICreateNonATCAircraft") {
            create(c);
        } else if (name == "SetDataOnSimObject") {
            // The values go out as packed doubles, and the size follows from their number: 8
            // values make 64 bytes. The array count is passed on as the file gives it and is not
            // derived from the values.
            const auto values = c.at("values").get<std::vector<double>>();
            lf_check(SimConnect_SetDataOnSimObject(
                         m_handle, u32("defineId"), objectId(c), u32("flags"), u32("arrayCount"),
                         static_cast<std::uint32_t>(values.size() * sizeof(double)), values.data()),
                     name);
        } else if (name == "TransmitClientEvent") {
            lf_check(SimConnect_TransmitClientEvent(m_handle, objectId(c), u32("eventId"), u32("data"), u32("groupId"),
                                                    u32("flags")),
                     name);
        } else if (name == "AIReleaseControl") {
            lf_check(SimConnect_AIReleaseControl(m_handle, objectId(c), u32("requestId")), name);
        } else if (name == "AISetAircraftFlightPlan") {
            lf_check(SimConnect_AISetAircraftFlightPlan(m_handle, objectId(c), c.at("path").get<std::string>().c_str(),
                                                        u32("requestId")),
                     name);
        } else if (name == "AIRemoveObject") {
            lf_check(SimConnect_AIRemoveObject(m_handle, objectId(c), u32("requestId")), name);
        } else {
            // An unknown name stops the run, because a skipped call would leave the packet
            // sequence short without a word.
            throw std::runtime_error(fmt::format("unknown call \"{}\"", name));
        }
    }

    // The removal of the created object is the simulator's word that it has
    // taken every call before it.
    void awaitRemoval()
    {
        // Needs an answered creation, since the wait is for that object's removal. The calls must
        // also have subscribed to ObjectRemoved and removed the object.
        if (!m_created) {
            throw std::runtime_error("the calls create no object");
        }
        const std::uint32_t id = *m_created;
        // The removed ids are kept, so an event that came in during an earlier wait counts too. At
        // least one dispatch runs before the list is searched, which also brings in exceptions of
        // the last calls.
        dispatchUntil([&] { return std::ranges::find(m_replies.removed, id) != m_replies.removed.end(); },
                      fmt::format("no ObjectRemoved event for object {}", id));
    }

    const Replies& replies() const { return m_replies; }

private:
    // Resolves the "objectId" of an entry: a number is used as it stands, and the text "created"
    // becomes the id of the last created object. Other text, or "created" before a creation was
    // answered, throws.
    std::uint32_t objectId(const json& c) const
    {
        const auto& value = c.at("objectId");
        if (!value.is_string()) {
            return value.get<std::uint32_t>();
        }
        if (value.get<std::string>() != "created" || !m_created) {
            throw std::runtime_error(
                fmt::format("objectId \"{}\": only \"created\", after a creation", value.get<std::string>()));
        }
        return *m_created;
    }

    // Sends the creation and waits until the simulator has assigned an object id, which then
    // stands for "created" in the entries that follow.
    void create(const json& c)
    {
        const auto& at = c.at("init");
        SIMCONNECT_DATA_INITPOSITION init{};
        init.Latitude = at.at("latDeg").get<double>();
        init.Longitude = at.at("lonDeg").get<double>();
        init.Altitude = at.at("altitudeFt").get<double>();
        init.Pitch = at.at("pitchDeg").get<double>();
        init.Bank = at.at("bankDeg").get<double>();
        init.Heading = at.at("headingDeg").get<double>();
        init.OnGround = at.at("onGround").get<bool>() ? 1 : 0;
        init.Airspeed = at.at("airspeedKt").get<std::uint32_t>();
        const auto requestId = c.at("requestId").get<std::uint32_t>();
        // A request id may be used again. If an earlier creation with id 7 had left the pair (7,
        // 100), the wait below would accept object 100 before the new answer arrived.
        std::erase_if(m_replies.assigned, [&](const auto& reply) { return reply.first == requestId; });
        lf_check(SimConnect_AICreateNonATCAircraft(m_handle, c.at("title").get<std::string>().c_str(),
                                                   c.at("tailNumber").get<std::string>().c_str(), init, requestId),
                 "AICreateNonATCAircraft");
        // Cleared before the wait, because the wait ends as soon as m_created holds a value. If no
        // answer comes, it stays empty instead of naming the previous object.
        m_created.reset();
        dispatchUntil(
            [&] {
                for (const auto& [request, object] : m_replies.assigned) {
                    if (request == requestId) {
                        m_created = object;
                    }
                }
                return m_created.has_value();
            },
            fmt::format("no object id for creation request {}", requestId));
    }

    // Dispatches until done() holds, the time is up or an exception has come in. An exception wins
    // over done(), even if both arrive in the same dispatch. The text in what becomes the error on
    // a timeout.
    template <class Done>
    void dispatchUntil(Done done, const std::string& what)
    {
        const auto deadline = std::chrono::steady_clock::now() + REPLY_TIMEOUT;
        for (;;) {
            lf_check(SimConnect_CallDispatch(m_handle, &lf_collect, &m_replies), "CallDispatch");
            // The list is never cleared, so an exception caused by a call long before this wait
            // ends the run here, with the first one reported.
            if (!m_replies.exceptions.empty()) {
                throw std::runtime_error(m_replies.exceptions.front());
            }
            // Tested before the deadline, so that an answer fetched in the last round still
            // counts.
            if (done()) {
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(what);
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    SIMCONNECT_HANDLE m_handle;
    Replies m_replies;
    std::optional<std::uint32_t> m_created;
};

// Holds the connection for the whole run. A failed Open throws before the try block, so Close is
// called only for a connection that was opened; after that, both ways out close it.
void lf_run(const json& spec)
{
    SIMCONNECT_HANDLE handle = nullptr;
    lf_check(SimConnect_Open(&handle, spec.at("clientName").get<std::string>().c_str(), nullptr, 0, nullptr, 0),
             "Open");
    try {
        Run run(handle);
        for (const auto& c : spec.at("calls")) {
            run.call(c);
        }
        run.awaitRemoval();
    } catch (...) {
        // Closed before the error travels on; the bare throw passes the same exception to main.
        SimConnect_Close(handle);
        throw;
    }
    SimConnect_Close(handle);
}

} // namespace

// Exit codes: 0 for a complete run, 1 for an error with its text on stderr, 2 for a wrong number
// of arguments.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: referenceCalls <referenceCalls.json>\n", stderr);
        return 2;
    }
    try {
        std::ifstream file(argv[1]);
        if (!file) {
            throw std::runtime_error(fmt::format("cannot read {}", argv[1]));
        }
        // Has to come before lf_run, whose Open needs the configuration.
        scwire::gf_setConfigFolder(std::filesystem::current_path());
        // Malformed JSON throws here as a std::exception, before a connection is opened, and ends
        // in exit code 1.
        lf_run(json::parse(file));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "referenceCalls: %s\n", e.what());
        return 1;
    }
}
