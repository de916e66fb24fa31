/*
 * Keeps what is known about the user's aircraft. The request functions only queue; the replies
 * reach onSimObjectData on the SimClient thread, which routes them by request id to the block,
 * title, model and on-ground handling. Results lie in a locked store and in atomics, from which
 * gf_userState and gf_snapshotOf read on the worker. The title must arrive before the model,
 * because the model deduction falls back on it. Each user block also sets g_userObjectId, the
 * limit below which the queues move and remove nothing, and a jump between two blocks restarts the
 * run.
 */
#include "simconnect/userAircraft.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/stopState.h"
#include "refdata/dbase.h"
#include "refdata/dbaseQueries.h"
#include "simconnect/simDisplay.h"
#include "simconnect/simQueues.h"
#include "simconnect/simRecords.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <mutex>
#include <utility>

std::atomic<bool> g_userOnGround{false};
std::atomic<bool> g_userPositionValid{false};
std::atomic<bool> g_userDataReceived{false};
std::atomic<std::int64_t> g_simUnixTime{0};
std::atomic<double> g_userHalfSpanNm{0.0};
std::atomic<bool> g_userHalfSpanSet{false};
std::atomic<SizeCategory> g_userSizeCategory{SizeCategory::Light};
LatLon g_lastUserPosition;

namespace {

constexpr double TELEPORT_NM = 10.0; // a jump between two blocks beyond this is a new flight
constexpr std::size_t TITLE_MAX_BYTES = 48;
constexpr std::size_t ATC_MODEL_BYTES = 32; // STRING32
constexpr std::size_t SHORT_MODEL_MAX = 4;  // longer ATC models are no type designator
constexpr std::uint32_t USER_RESTART_OBJECT_ID = 2;

// The latest user block; the worker copies it while the SimClient thread writes.
class UserStateStore {
public:
    void set(const UserAircraftState& state)
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    UserAircraftState get() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }

private:
    mutable std::mutex m_mutex;
    UserAircraftState m_state;
};
UserStateStore g_userState;

std::string g_userTitle;     // SimClient thread only
std::string g_userStandName; // worker only
// Set by onUserBlock and taken by gf_updateUserStandName, so the stand is looked up once for new
// data and not on every call.
std::atomic<bool> g_userBlockFresh{false};
std::atomic<bool> g_userStandSaveWanted{false};

std::mutex g_standFunctionMutex;
StandNameFunction g_standNameFunction;

// Cut to at most maxBytes without splitting a UTF-8 sequence.
std::string lf_cutUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::size_t end = maxBytes;
    // Steps back while the first dropped byte continues a character. If a two-byte character lies
    // at bytes 47 and 48 and the limit is 48, byte 48 is a continuation byte and the cut moves to
    // 47.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    return std::string(text.substr(0, end));
}

// The value goes in before the flag, so a thread that sees the flag set also reads a stored span
// and not the initial 0.
void lf_storeHalfSpan(double halfSpanNm)
{
    g_userHalfSpanNm.store(halfSpanNm);
    g_userHalfSpanSet.store(true);
}

// A half span that is usable: the type's own, else the largest known.
double lf_spanOrMax(const ReferenceData& data, double halfSpanNm)
{
    // A NaN fails the first comparison and an infinity the second test, so both end up with the
    // largest span, as 0 and negative values do.
    return (halfSpanNm > 0.0 && std::isfinite(halfSpanNm)) ? halfSpanNm : data.maxHalfSpanNm;
}

// The model is not known: a CRJ7, or the largest span when even that is not.
std::string lf_takeCrj7(const ReferenceData& data)
{
    const std::string model = "CRJ7";
    lf_storeHalfSpan(lf_spanOrMax(data, gf_halfWingspanNm(data, model)));
    g_userSizeCategory.store(gf_typeCategory(data, model));
    return model;
}

// The ATC models that name no type designator of their own.
std::optional<std::string> lf_renamed(const std::string& model)
{
    static const std::array<std::pair<std::string_view, std::string_view>, 4> RENAMINGS{{
        {"A350-900", "A359"},
        {"N738B", "B38M"},
        {"777", "772"},
        {"A330-200 (RR)", "A332"},
    }};
    for (const auto& [from, to] : RENAMINGS) {
        if (model == from) {
            return std::string(to);
        }
    }
    return std::nullopt;
}

// "B738.0.text": a designator of 4, 3 or 2 characters before the suffix. The
// category average would pass any text, so only a type with a span entry counts.
std::optional<std::string> lf_beforeTextSuffix(const ReferenceData& data, const std::string& model)
{
    const std::size_t p = model.find(".0.text");
    if (p == std::string::npos) {
        return std::nullopt;
    }
    for (std::size_t n = 4; n >= 2; --n) {
        // Fewer than n characters stand before the suffix; p - n would wrap around to a huge
        // position.
        if (n > p) {
            continue;
        }
        std::string candidate = model.substr(p - n, n);
        if (data.halfSpansNm.contains(candidate)) {
            return candidate;
        }
    }
    // The suffix is there but no known type precedes it. The full text is longer than four
    // characters, so lf_deduceModel gives it the largest span.
    return model;
}

// The DG 737 family reports "737" and tells its variant only in the title.
std::string lf_dg737FromTitle()
{
    static const std::array<std::pair<std::string_view, std::string_view>, 4> VARIANTS{{
        {"DG 737-800", "B738"},
        {"DG 737-700", "B737"},
        {"DG 737-600", "B736"},
        {"DG 737-900", "B739"},
    }};
    for (const auto& [text, type] : VARIANTS) {
        if (g_userTitle.find(text) != std::string::npos) {
            return std::string(type);
        }
    }
    return "737";
}

// The first rule that applies decides and its result is not run through the others. The suffix
// rule comes before the "$$:" rule, so "$$:B738.0.text" gives "B738", while a plain "$$:B738" only
// loses its first three characters.
std::string lf_normalisedModel(const ReferenceData& data, const std::string& raw)
{
    if (auto renamed = lf_renamed(raw)) {
        return *renamed;
    }
    if (auto beforeSuffix = lf_beforeTextSuffix(data, raw)) {
        return *beforeSuffix;
    }
    if (raw.starts_with("$$:")) {
        return raw.substr(3);
    }
    if (raw == "737") {
        return lf_dg737FromTitle();
    }
    return raw;
}

// Aerosoft's A319 to A321 report long models; their titles name the type.
std::optional<std::string> lf_aerosoftType()
{
    // 13 is the length of "Aerosoft " plus a four-character type. The title has to begin with
    // these; elsewhere in the title they do not count.
    if (g_userTitle.size() < 13) {
        return std::nullopt;
    }
    const std::string_view head = std::string_view(g_userTitle).substr(0, 13);
    for (const char* type : {"A319", "A320", "A321"}) {
        if (head == fmt::format("Aerosoft {}", type)) {
            return std::string(type);
        }
    }
    return std::nullopt;
}

// Turns the raw model into a designator and sets the half span, its flag and the size category on
// the way. A short model is looked up, a long one starts with the largest span and may be
// corrected from the title: "A320-214" with a title beginning "Aerosoft A320" ends as "A320" with
// that type's span.
std::string lf_deduceModel(const ReferenceData& data, const std::string& raw)
{
    SimDisplaySink& display = gf_simDisplay();
    if (raw.empty()) {
        display.userAircraftText("Unknown (encrypted?) aircraft");
        display.message("171: No model info from your user aircraft received in SimConnect, CRJ7 is taken instead");
        return lf_takeCrj7(data);
    }
    gf_logIndented(fmt::format("model raw: {}", raw));
    std::string model = lf_normalisedModel(data, raw);
    std::string text = "SimConnect: User aircraft model: " + model;

    // These are no aircraft with a designator of their own. They get the E190's half span and the
    // category Light, and count as known so that no notice is shown.
    if (model.find("camerapod") != std::string::npos || model.find("Crew Vessel") != std::string::npos) {
        display.userSpanKnown(true);
        lf_storeHalfSpan(gf_halfWingspanNm(data, "E190"));
        g_userSizeCategory.store(SizeCategory::Light);
        gf_logIndented(text);
        return model;
    }

    // Text longer than four characters cannot be a designator, so it is not looked up and takes
    // the largest span at once.
    double halfSpanNm = model.size() <= SHORT_MODEL_MAX ? gf_halfWingspanNm(data, model) : data.maxHalfSpanNm;
    lf_storeHalfSpan(halfSpanNm);
    // Both sides hold the same stored double when the line above fell back on the maximum, so the
    // exact comparison is sound. The title is then the last source for the type.
    if (halfSpanNm == data.maxHalfSpanNm && g_userTitle.size() >= 13) {
        if (auto type = lf_aerosoftType()) {
            model = *type;
            text = "SimConnect: User aircraft model deduced from title: " + model;
            lf_storeHalfSpan(lf_spanOrMax(data, gf_halfWingspanNm(data, model)));
            display.userSpanKnown(true);
        } else {
            display.userSpanKnown(false);
            display.message("User aircraft wing span unknown, max is taken instead, please report in my Forum!");
        }
    } else {
        // The log shows metres, converted from nautical miles: 0.00967 becomes 17.9.
        display.userSpanKnown(true);
        text += fmt::format(", half wing span: {:.1f} meter", halfSpanNm * METRES_PER_NM);
    }
    // Read after the title may have replaced the model, so the category belongs to the final type.
    const SizeCategory category = gf_typeCategory(data, model);
    g_userSizeCategory.store(category);
    text += fmt::format(", category: {}", gf_sizeCategoryName(category));
    gf_logIndented(text);
    return model;
}

} // namespace

// One coordinate away from zero is enough: a place on the equator at longitude 10 is a position.
// Coordinates that are NaN fail both comparisons and count as none.
bool gf_hasPosition(const LatLon& position)
{
    constexpr double NO_POSITION_DEG = 0.0001; // closer to 0, 0 counts as no position yet
    return std::fabs(position.lat) > NO_POSITION_DEG || std::fabs(position.lon) > NO_POSITION_DEG;
}

// Combines sources of different age: the flight values come from the block passed in, while the
// half span and the on-ground state are the latest ones from other replies. Before a model was
// handled the half span is 0.
UserSnapshot gf_snapshotOf(const UserAircraftState& block)
{
    UserSnapshot user;
    user.position = {block.latDeg, block.lonDeg};
    user.pitchRad = block.pitchRad;
    user.bankRad = block.bankRad;
    user.headingRad = block.headingRad;
    user.altitudeFt = block.altitudeFt;
    user.groundSpeedKt = block.groundSpeedKt;
    user.heightAboveGroundFt = block.aboveGroundFt;
    user.halfWingSpanNm = g_userHalfSpanNm.load();
    user.onGround = g_userOnGround.load();
    return user;
}

UserAircraftState gf_userState()
{
    return g_userState.get();
}

// Reads and clears the flag in one step, so one reply is reported to one caller even if two
// threads ask.
bool gf_takeUserDataReceived()
{
    bool expected = true;
    return g_userDataReceived.compare_exchange_strong(expected, false);
}

// Does not wait. The returned state is the latest block stored so far, while the reply to this
// request arrives later through onUserBlock. Before the first block it holds the default values.
// After a request error nothing more is queued, but the old state is still returned.
UserAircraftState gf_requestUserAcPosition()
{
    if (!g_simRequestError.load()) {
        gf_queueDataRequest({simId::REQ_USER_BLOCK, simId::DEF_USER_BLOCK, SIMCONNECT_OBJECT_ID_USER,
                             SIMCONNECT_PERIOD_ONCE, false, SIMCONNECT_SIMOBJECT_TYPE_USER, 0,
                             "SimConnect request user ac position fails"});
    }
    return g_userState.get();
}

void gf_requestUserAcTitleModel()
{
    // The title first: the model deduction reads it.
    gf_queueDataRequest({simId::REQ_USER_TITLE, simId::DEF_USER_TITLE, SIMCONNECT_OBJECT_ID_USER,
                         SIMCONNECT_PERIOD_ONCE, false, SIMCONNECT_SIMOBJECT_TYPE_USER, 0,
                         "SimConnect request user ac title fails"});
    gf_queueDataRequest({simId::REQ_USER_MODEL, simId::DEF_USER_MODEL, SIMCONNECT_OBJECT_ID_USER,
                         SIMCONNECT_PERIOD_ONCE, false, SIMCONNECT_SIMOBJECT_TYPE_USER, 0,
                         "SimConnect reques user ac model fails"});
}

// Queued once; the simulator then repeats the reply each second. The result tells only whether a
// request had failed by now, since this one is sent later by the SimClient thread.
bool gf_requestUserDataPerSecond()
{
    gf_queueDataRequest({simId::REQ_USER_ON_GROUND, simId::DEF_USER_ON_GROUND, SIMCONNECT_OBJECT_ID_USER,
                         SIMCONNECT_PERIOD_SECOND, false, SIMCONNECT_SIMOBJECT_TYPE_USER, 0,
                         "SimConnect request ac gnd/air fails"});
    return !g_simRequestError.load();
}

void onSimObjectData(const SIMCONNECT_RECV_SIMOBJECT_DATA& message, std::uint32_t size, const ReferenceData& data)
{
    const auto block = gf_replyBlock(message, size);
    switch (message.dwRequestID) {
    case simId::REQ_STATIC_CG: {
        const auto cgFt = gf_readBlock<double>(block, 0);
        const auto pitchRad = gf_readBlock<double>(block, 8);
        // Both doubles must have arrived: a record with fewer than 16 bytes of data gives no
        // event.
        if (cgFt && pitchRad) {
            g_simEvents.push({message.dwObjectID, 0, 0, SimEventKind::StaticCg, *cgFt, *pitchRad});
        }
        break;
    }
    case simId::REQ_USER_TITLE: onUserTitle(gf_readText(block, 0, block.size())); break;
    case simId::REQ_USER_MODEL: deduceUserAircraftModel(data, gf_readText(block, 0, ATC_MODEL_BYTES)); break;
    case simId::REQ_USER_ON_GROUND: {
        // The on-ground reply carries no position, so it is checked against the last user block.
        // While that block is still at 0, 0 the value is ignored and g_userPositionValid stays as
        // it was.
        const UserAircraftState state = g_userState.get();
        const auto onGround = gf_readBlock<std::int64_t>(block, 0);
        if (onGround && gf_hasPosition({state.latDeg, state.lonDeg})) {
            g_userOnGround.store(*onGround != 0);
            g_userPositionValid.store(true);
        }
        // Set even when the value was ignored: it says that the simulator answers, not that the
        // position is usable.
        g_userDataReceived.store(true);
        break;
    }
    case simId::REQ_USER_BLOCK:
        if (const auto state = gf_readBlock<UserAircraftState>(block, 0)) {
            onUserBlock(*state, message.dwObjectID);
        } else {
            gf_logAlert(fmt::format("user aircraft block of {} bytes ignored", block.size()));
        }
        break;
    default: break;
    }
}

// Stores the block first and raises g_userBlockFresh afterwards, so that whoever sees the flag
// finds this block or a newer one in the store.
void onUserBlock(const UserAircraftState& block, std::uint32_t objectId)
{
    UserAircraftState state = block;
    if (state.altitudeFt < 0.0) {
        state.altitudeFt = 0.0;
    }
    g_userState.set(state);

    const LatLon position{state.latDeg, state.lonDeg};
    // Both ends must be real positions. Otherwise the first block after a start, measured from 0,
    // 0, would look like a jump of thousands of miles and restart the run.
    if (gf_hasPosition(g_lastUserPosition) && gf_hasPosition(position) &&
        gf_distanceNm(g_lastUserPosition, position) > TELEPORT_NM) {
        gf_logLine("Teleport");
        if (!g_stopRequested.load()) {
            gf_requestStop(ExitReason::NewFlight, 45);
        }
    }
    // Stored even when it is 0, 0. The block after such a one is then not compared, so a jump
    // across it goes unnoticed.
    g_lastUserPosition = position;
    g_userBlockFresh.store(true);

    if (g_rtProfessional.load()) {
        g_simUnixTime.store(gf_zuluToUnixSeconds(state.zuluYear, state.zuluDayOfYear, state.zuluTimeS));
    }
    g_userObjectId.store(objectId);
}

void onUserTitle(std::string_view title)
{
    if (title.empty()) {
        gf_logLine("! Title of your aircraft is empty?");
        return;
    }
    // Cut before the comparison, because g_userTitle holds the cut form; a long title would
    // otherwise look new with each reply.
    std::string cut = lf_cutUtf8(title, TITLE_MAX_BYTES);
    if (cut == g_userTitle) {
        return;
    }
    gf_simDisplay().userAircraftText(cut);
    g_userTitle = std::move(cut);
    gf_logIndented("SimConnect: User aircraft title: " + g_userTitle);
}

// An exception may leave the span and category half set, so lf_takeCrj7 after the handlers sets
// both again.
std::string deduceUserAircraftModel(const ReferenceData& data, std::string_view atcModel)
{
    // A failure here must not end the link: the traffic only needs a size.
    try {
        return lf_deduceModel(data, std::string(atcModel));
    } catch (const std::exception& e) {
        gf_logAlert(fmt::format("deduceUserAircraftModel: {}, CRJ7 is taken instead", e.what()));
    } catch (...) {
        gf_logAlert("deduceUserAircraftModel: unknown error, CRJ7 is taken instead");
    }
    return lf_takeCrj7(data);
}

// The day of the year counts from 1. For 2024, day 1: q is 20, 2023 * 1461 / 4 gives 738900, and 1
// - 719163 + 738900 + 5 - 20 is 19723 days, or 1704067200 s at midnight.
std::int64_t gf_zuluToUnixSeconds(std::int64_t year, std::int64_t dayOfYear, std::int64_t secondsOfDay)
{
    constexpr std::int64_t DAYS_BEFORE_1970 = 719163; // days from 0001-01-01 to 1970-01-01
    const std::int64_t q = (year - 1) / 100;
    // 1461 / 4 is 365.25 days a year. It is multiplied before dividing so that the leap days come
    // out whole; q / 4 - q then takes off the century years that are not leap years.
    const std::int64_t days = dayOfYear - DAYS_BEFORE_1970 + (year - 1) * 1461 / 4 + q / 4 - q;
    return days * 86400 + secondsOfDay;
}

void gf_setStandNameFunction(StandNameFunction function)
{
    std::lock_guard lock(g_standFunctionMutex);
    g_standNameFunction = std::move(function);
}

std::string gf_updateUserStandName()
{
    // The flag is cleared before the state is read. A block that arrives in between sets it again
    // and is handled at the next call; clearing it afterwards could lose that block.
    if (!g_userBlockFresh.exchange(false)) {
        return g_userStandName;
    }
    // Copied under the lock and called without it, so a slow lookup does not hold up
    // gf_setStandNameFunction. A function that has just been replaced may therefore still run once
    // more.
    StandNameFunction standNameAt;
    {
        std::lock_guard lock(g_standFunctionMutex);
        standNameAt = g_standNameFunction;
    }
    const UserAircraftState state = g_userState.get();
    // Without a function the name is empty, which clears the stand shown before. The display is
    // called only when the name differs from the last one.
    std::string name = standNameAt ? standNameAt({state.latDeg, state.lonDeg}) : std::string();
    if (name != g_userStandName) {
        gf_simDisplay().userStandText(name);
        g_userStandName = name;
    }
    return name;
}

bool gf_takeUserStandSaveWanted()
{
    return g_userStandSaveWanted.exchange(false);
}

void gf_wantUserStandSaved()
{
    g_userStandSaveWanted.store(true);
}

// Writes plain variables that belong to different threads, such as g_userTitle and
// g_userStandName, so neither thread may be running. The stand name function is kept.
void gf_resetUserAircraft()
{
    g_userState.set({});
    g_lastUserPosition = {};
    g_userOnGround.store(false);
    g_userPositionValid.store(false);
    g_userDataReceived.store(false);
    g_simUnixTime.store(0);
    g_userHalfSpanNm.store(0.0);
    g_userHalfSpanSet.store(false);
    g_userSizeCategory.store(SizeCategory::Light);
    g_userTitle.clear();
    g_userStandName.clear();
    g_userBlockFresh.store(false);
    g_userStandSaveWanted.store(false);
    // Below the first AI object id, so that the user aircraft (id 1) is never moved.
    g_userObjectId.store(USER_RESTART_OBJECT_ID);
}
