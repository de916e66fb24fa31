// referenceCalls: makes the calls of tests/simconnect/nodeCheck/referenceCalls.json
// through the program's SimConnect client layer, so that the node-simconnect
// cross-check can compare the packets byte for byte with node-simconnect's
// for the same calls. The simulator is the one SimConnect.cfg in the working
// folder names (the program reads it beside itself; this tool lives in the
// build tree). Exits 0 when every call went out, the creation was answered
// with its object id and no exception came back.
//
//   referenceCalls <referenceCalls.json>
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/inProcess.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto REPLY_TIMEOUT = 5s;
// Records still on their way after the creation's answer are read before the
// close: a socket closed with unread bytes is reset, and the simulator could
// lose the last calls.
constexpr auto QUIET_BEFORE_CLOSE = 300ms;

struct Replies {
    std::uint32_t createRequestId = 0;
    bool assigned = false;
    std::vector<std::string> exceptions;
};

void lf_collect(SIMCONNECT_RECV* record, std::uint32_t, void* context)
{
    auto& replies = *static_cast<Replies*>(context);
    if (record->dwID == SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID) {
        const auto* assigned = reinterpret_cast<const SIMCONNECT_RECV_ASSIGNED_OBJECT_ID*>(record);
        replies.assigned = replies.assigned || assigned->dwRequestID == replies.createRequestId;
    } else if (record->dwID == SIMCONNECT_RECV_ID_EXCEPTION) {
        const auto* exception = reinterpret_cast<const SIMCONNECT_RECV_EXCEPTION*>(record);
        replies.exceptions.push_back(fmt::format("exception {} for send id {} (argument {})", exception->dwException,
                                                 exception->dwSendID, exception->dwIndex));
    }
}

// Throws with the call's name when it fails.
void lf_check(SIMCONNECT_HRESULT result, const char* call)
{
    if (!sc_succeeded(result)) {
        throw std::runtime_error(fmt::format("{} failed", call));
    }
}

void lf_run(const json& spec)
{
    SIMCONNECT_HANDLE handle = nullptr;
    lf_check(SimConnect_Open(&handle, spec.at("clientName").get<std::string>().c_str(), nullptr, 0, nullptr, 0),
             "Open");
    Replies replies;
    replies.createRequestId = spec.at("create").at("requestId").get<std::uint32_t>();
    try {
        const auto& definition = spec.at("definition");
        const auto defineId = definition.at("defineId").get<std::uint32_t>();
        for (const auto& datum : definition.at("datums")) {
            lf_check(SimConnect_AddToDataDefinition(
                         handle, defineId, datum.at("name").get<std::string>().c_str(),
                         datum.at("unit").get<std::string>().c_str(),
                         static_cast<SIMCONNECT_DATATYPE>(datum.at("type").get<std::uint32_t>()),
                         datum.at("epsilon").get<float>(), datum.at("datumId").get<std::uint32_t>()),
                     "AddToDataDefinition");
        }

        const auto& byType = spec.at("byType");
        lf_check(SimConnect_RequestDataOnSimObjectType(
                     handle, byType.at("requestId").get<std::uint32_t>(), defineId,
                     byType.at("radiusMeters").get<std::uint32_t>(),
                     static_cast<SIMCONNECT_SIMOBJECT_TYPE>(byType.at("objectType").get<std::uint32_t>())),
                 "RequestDataOnSimObjectType");

        const auto& create = spec.at("create");
        SIMCONNECT_DATA_INITPOSITION init{};
        init.Latitude = create.at("latDeg").get<double>();
        init.Longitude = create.at("lonDeg").get<double>();
        init.Altitude = create.at("altitudeFt").get<double>();
        init.Pitch = create.at("pitchDeg").get<double>();
        init.Bank = create.at("bankDeg").get<double>();
        init.Heading = create.at("headingDeg").get<double>();
        init.OnGround = create.at("onGround").get<bool>() ? 1 : 0;
        init.Airspeed = create.at("airspeedKt").get<std::uint32_t>();
        lf_check(SimConnect_AICreateNonATCAircraft(handle, create.at("title").get<std::string>().c_str(),
                                                   create.at("tailNumber").get<std::string>().c_str(), init,
                                                   replies.createRequestId),
                 "AICreateNonATCAircraft");

        // One unit of the definition's doubles; array count 0 means one unit.
        const auto& setData = spec.at("setData");
        const auto values = setData.at("values").get<std::vector<double>>();
        lf_check(SimConnect_SetDataOnSimObject(handle, defineId, setData.at("objectId").get<std::uint32_t>(),
                                               setData.at("flags").get<std::uint32_t>(), 0,
                                               static_cast<std::uint32_t>(values.size() * sizeof(double)),
                                               values.data()),
                 "SetDataOnSimObject");

        const auto& event = spec.at("event");
        const auto eventId = event.at("eventId").get<std::uint32_t>();
        lf_check(SimConnect_MapClientEventToSimEvent(handle, eventId, event.at("name").get<std::string>().c_str()),
                 "MapClientEventToSimEvent");
        lf_check(SimConnect_TransmitClientEvent(
                     handle, event.at("objectId").get<std::uint32_t>(), eventId, event.at("data").get<std::uint32_t>(),
                     event.at("groupId").get<std::uint32_t>(), event.at("flags").get<std::uint32_t>()),
                 "TransmitClientEvent");

        const auto deadline = std::chrono::steady_clock::now() + REPLY_TIMEOUT;
        while (!replies.assigned && std::chrono::steady_clock::now() < deadline) {
            lf_check(SimConnect_CallDispatch(handle, &lf_collect, &replies), "CallDispatch");
            std::this_thread::sleep_for(5ms);
        }
        const auto quietEnd = std::chrono::steady_clock::now() + QUIET_BEFORE_CLOSE;
        while (std::chrono::steady_clock::now() < quietEnd) {
            lf_check(SimConnect_CallDispatch(handle, &lf_collect, &replies), "CallDispatch");
            std::this_thread::sleep_for(5ms);
        }
    } catch (...) {
        SimConnect_Close(handle);
        throw;
    }
    SimConnect_Close(handle);
    if (!replies.assigned) {
        throw std::runtime_error("AICreateNonATCAircraft: no object id came back");
    }
    if (!replies.exceptions.empty()) {
        throw std::runtime_error(replies.exceptions.front());
    }
}

} // namespace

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
        scwire::gf_setConfigFolder(std::filesystem::current_path());
        lf_run(json::parse(file));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "referenceCalls: %s\n", e.what());
        return 1;
    }
}
