// libFuzzer target: the park airport's stand code from the plan to the save.
// The input is decoded (see Decoder) into the settings, the clock's slot,
// stands with their options and overlaps, and live and static aircraft, all
// as hostile as a damaged file or a stale state makes them: NaN and infinite
// radii and positions, weekdays 0 and 8, half-hour bits above 47, empty
// texts, thousands of options, overlaps and stand numbers out of range. Then
// the static plan, its placements, arrivals parking and reserving, learning,
// the per-second stand jobs, the renewal and the save of the learned file.
//
// Besides sanitizer reports it stops when a stand number the code gave out
// lies outside the stands, or when anything is written outside the working
// folder.
#include "tests/support/tempDir.h"
#include "tests/traffic/support/standEngineFixture.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "parking/apfPaths.h"
#include "traffic/aircraftOps.h"
#include "traffic/collisions.h"
#include "traffic/learnedSave.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/parkedAircraft.h"
#include "traffic/standIndex.h"
#include "traffic/standSeamImpl.h"
#include "traffic/staticIndex.h"
#include "traffic/staticPlan.h"
#include "traffic/staticSelection.h"
#include "traffic/tick.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stand radii are kept in nautical miles, while the decoder picks them in metres: 37 m becomes 37
// / 1852, about 0.02.
constexpr double FUZZ_NM_PER_M = 1.0 / 1852.0;
constexpr std::int64_t MONDAY_MIDNIGHT_UTC = 1764547200; // Monday 2025-12-01 00:00 UTC
constexpr std::size_t MAX_OPTIONS = 8000;                // in all stands together
// Static aircraft get ids from 1 up and at most 23 aircraft are decoded, so live and static ids
// cannot meet.
constexpr std::uint32_t FIRST_LIVE_ID = 20000;
constexpr std::uint32_t FIRST_OBJECT = 5000;

// Set once per input by decodeSettings and read through lf_fuzzUtc, so the clock stands still
// while an input runs.
std::int64_t g_fuzzUtcSeconds = MONDAY_MIDNIGHT_UTC;

std::int64_t lf_fuzzUtc()
{
    return g_fuzzUtcSeconds;
}

// A constant, so that a run depends on the input alone and a finding can be repeated.
std::int64_t lf_fuzzSteady()
{
    return 1'000'000'000;
}

// Aborting is what makes libFuzzer report a finding and keep the input; the value, mostly a stand
// number, goes into the message.
void lf_require(bool condition, const char* what, std::uint32_t value = 0)
{
    if (!condition) {
        std::fprintf(stderr, "stands engine breaks: %s (%u)\n", what, value);
        std::abort();
    }
}

// Compares the paths as text, so the file need not exist. For the folder /t/work,
// /t/work/airports/a.xml gives "airports/a.xml" and is inside, while /t/b.xml gives "../b.xml" and
// is not. Paths with no relation, such as an absolute and a relative one, give an empty result and
// count as outside.
bool lf_inside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// Names that options and aircraft share, so that they meet; any other text
// comes raw from the input.
constexpr std::array<std::string_view, 16> WORDS = {
    "",       "SWR",    "EZY",   "DLH",   "A320",   "A319", "B77W", "HB-JLA",
    "HB-JZA", "D-AIXQ", "SWR12", "SWR13", "SWR12_", "EZY1", "DLH5", "_",
};

// Reads the input front to back; past its end every value is 0.
class Decoder {
public:
    // Keeps only a view: the input's bytes must outlive the decoder.
    explicit Decoder(std::string_view bytes) : m_bytes(bytes) {}

    std::uint8_t u8() { return m_at < m_bytes.size() ? static_cast<std::uint8_t>(m_bytes[m_at++]) : 0; }
    // Little-endian; each byte read in turn.
    std::uint16_t u16()
    {
        // The low byte is read in a statement of its own because C++ leaves the order of the
        // operands of | open; in one expression the bytes could swap between compilers. The bytes
        // 34 12 give 0x1234. The wider reads below do the same.
        const std::uint8_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32()
    {
        const std::uint32_t low = u16();
        return low | (std::uint32_t{u16()} << 16);
    }
    std::uint64_t u64()
    {
        const std::uint64_t low = u32();
        return low | (std::uint64_t{u32()} << 32);
    }
    // Takes the eight bytes as they are, so every bit pattern can come up, NaN and the infinities
    // included.
    double raw() { return std::bit_cast<double>(u64()); }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    bool left() const { return m_at < m_bytes.size(); }

    std::string text()
    {
        // Below 0xC0 the byte picks a shared word by its remainder of 16; from 0xC0 on it gives
        // the length of a raw text, 0 to 63 bytes, so 0xC3 takes the next three. Past the end of
        // the input the byte is 0, which picks the empty word.
        const std::uint8_t pick = u8();
        if (pick < 0xC0) {
            return std::string(WORDS[pick % WORDS.size()]);
        }
        // The length is cut to what is left, so m_at never passes the end and substr, which throws
        // on a start beyond the end, stays in range.
        const std::size_t length = std::min<std::size_t>(pick - 0xC0, m_bytes.size() - std::min(m_at, m_bytes.size()));
        std::string out(m_bytes.substr(m_at, length));
        m_at += length;
        return out;
    }
    // Mostly a number among the stands and their neighbours, now and then anything.
    std::uint32_t standNumber(std::size_t stands)
    {
        // With 10 stands the remainder runs from 0 to 11: 0 means no stand, 11 is the first number
        // past the last one. The added 2 also keeps the divisor above zero when there are no
        // stands.
        const std::uint8_t pick = u8();
        return pick < 0xF0 ? pick % static_cast<std::uint32_t>(stands + 2) : u32();
    }
    // A slot: weekday and half-hour raw, so 0, 8 and 48.. come up.
    WeekdayHalfHour slot()
    {
        const std::uint8_t weekday = u8();
        const std::uint8_t half = u8();
        // The weekday comes out as 0 to 9 and the half-hour as 0 to 49, or as any 32-bit number
        // when its byte is 0xF0 or more.
        return gf_makeWeekdayHalfHour(weekday % 10, half < 0xF0 ? half % 50u : u32());
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

struct StandsFixture : StandEngineFixture {
    StandsFixture() { real.tick = 10000; }
};

// What the input asked for besides the stands and aircraft.
struct Scenario {
    // Serves both as the user airport's code and as part of the learned file's path, so raw text
    // from the input reaches the file system.
    std::string code;
    std::string publisher;
    bool handmade = false;
    bool forcedParking = false;
    std::uint8_t maxParkExtra = 0;
};

// Lives as long as the process: the working folder and the clock sources are set up once, while
// the engine and its fixture are built anew for each input. Whatever outlasts an input, such as
// files, parameters and m_givenStands, has to be reset or set again by the next one.
class Harness {
public:
    Harness()
    {
        fs::create_directories(m_work);
        gf_setUtcSource(&lf_fuzzUtc);
        gf_setSteadyTicksSource(&lf_fuzzSteady);
    }

    void run(std::string_view input)
    {
        // Only while the input runs: the fuzzer's own paths may be relative.
        ScopedWorkingFolder working{m_work};
        std::error_code ec;
        // Files saved by an earlier input would otherwise be found by this one, and a finding
        // could not be repeated from its input alone. The error code keeps a failed removal from
        // throwing.
        fs::remove_all(m_work / "airports", ec);
        fs::remove_all(m_work / "spare", ec);
        // Ids start over with each input, so entries left from the last one would excuse wrong
        // stand numbers in checkNumbers.
        m_givenStands.clear();
        {
            StandsFixture f;
            LOG.set(true); // the log is not open: the lines are formatted and dropped
            Decoder in(input);
            const Scenario scenario = decodeSettings(in, f.real);
            decodeStands(in, f.real);
            decodeAircraft(in, f);
            exercise(f, scenario);
        }
        // Runs after the block above has destroyed the fixture, so that anything written during
        // its destruction is looked at too.
        checkNothingOutside();
    }

private:
    // The order of the reads is the input format: a read added, dropped or moved changes what
    // every saved input means. The parameters set here are global, so each one is set for every
    // input, or the last input's value would carry over.
    static Scenario decodeSettings(Decoder& in, TrafficEngine& engine)
    {
        Scenario s;
        s.code = in.text();
        s.publisher = in.text();
        const std::uint8_t flags = in.u8();
        s.handmade = (flags & 1) != 0;
        LEARN_SOFT.set((flags & 2) != 0);
        engine.softLearningAllowed = (flags & 4) != 0;
        PARK_SOFT.set((flags & 8) != 0);
        PARK_FAKE.set((flags & 16) != 0);
        RANDOM.set((flags & 32) != 0);
        WEEK.set((flags & 64) != 0);
        s.forcedParking = (flags & 128) != 0;
        static constexpr std::int32_t PERCENTAGES[] = {0, 10, 25, 50, 100};
        // The remainder picks one of the five entries: a byte of 7 gives index 2, so 25 percent.
        parking_percentage.set(PERCENTAGES[in.u8() % std::size(PERCENTAGES)]);
        s.maxParkExtra = in.u8() & 1;
        // The plan's slot, fixed for the whole input.
        g_fuzzUtcSeconds = MONDAY_MIDNIGHT_UTC + std::int64_t{in.u16() % (7 * 48)} * 1800 + 600;
        // Must come after the clock is set. The clock is placed ten minutes into one of the week's
        // 336 half-hours: a value of 50 gives 50 * 1800 + 600 = 90600 s after Monday midnight,
        // which is Tuesday 01:10 UTC.
        engine.weekdayHalfHourNow = gf_weekdayAndHalfHour();
        engine.userAirport = Airport{s.code, "", FIELD.lat, FIELD.lon, FIELD_ELEVATION_FT};
        engine.reservedStand = in.text();
        return s;
    }

    static void decodeStands(Decoder& in, TrafficEngine& engine)
    {
        const std::size_t count = in.u8();
        std::size_t options = 0;
        // Sized before the loop, so the reference to each stand stays valid while it is filled.
        engine.stands.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            ParkPos& stand = engine.stands[i];
            // Numbers run from 1 without gaps, which is why the checks can compare a stand number
            // with the count of stands.
            stand.number = static_cast<std::uint32_t>(i + 1);
            stand.id = in.text();
            if (in.u8() < 0xF0) {
                // A signed byte times 0.0002 degrees keeps the stand within about 0.026 degrees of
                // the field, just under 3 km north or south.
                stand.lat = FIELD.lat + in.i8() * 0.0002;
                stand.lon = FIELD.lon + in.i8() * 0.0003;
            } else {
                stand.lat = in.raw();
                stand.lon = in.raw();
            }
            // The plain case gives 0 to 6.375, just past two pi.
            stand.heading = in.u8() < 0xF0 ? in.u8() * 0.025 : in.raw();
            const std::uint8_t radius = in.u8();
            // The plain case gives 5 to 64 m: a byte of 32 makes 37 m.
            stand.radius = radius < 0xE0 ? (5.0 + radius % 60) * FUZZ_NM_PER_M : in.raw();
            const std::uint8_t flags = in.u8();
            stand.cargo = flags & 1;
            stand.ramp = (flags >> 1) & 1;
            stand.heli = (flags >> 2) & 1;
            stand.excluded = (flags >> 3) & 1;
            stand.manual = (flags >> 4) & 1;
            stand.radius_change = (flags >> 5) & 1;
            stand.cargo_change = (flags >> 6) & 1;
            stand.occupied = (flags >> 7) & 1;
            const std::uint8_t overlaps = in.u8() % 6;
            for (std::uint8_t k = 0; k < overlaps; ++k) {
                // Nothing is filtered here: a stand can overlap itself, name the same neighbour
                // twice, or name 0 or a stand that does not exist.
                stand.overlaps.push_back(in.standNumber(count));
            }
            // Groups of options: one pattern repeated, so that a short input
            // gives a stand thousands of them.
            const std::uint8_t groups = in.u8() % 4;
            for (std::uint8_t g = 0; g < groups && options < MAX_OPTIONS; ++g) {
                const ParkOption pattern = decodeOption(in);
                // The loop's condition leaves room for at least one more option, so this is 1 to
                // 2048, cut to what the cap still allows.
                const std::size_t repeats = std::min<std::size_t>(1 + in.u16() % 2048, MAX_OPTIONS - options);
                const bool ownNumbers = (in.u8() & 1) != 0;
                for (std::size_t r = 0; r < repeats; ++r) {
                    ParkOption option = pattern;
                    // Without numbers of their own the options count on from 1 through all groups
                    // of the stand; otherwise every copy keeps the pattern's number, which gives
                    // duplicates.
                    if (!ownNumbers) {
                        option.number = static_cast<std::uint32_t>(stand.opts.size() + 1);
                    }
                    // Each copy moves the half-hours on by one bit, and the 64th has the pattern's
                    // again. The turn goes over all 64 bits, so a pattern with bit 47 set has bit
                    // 48, past the last half-hour, in its next copy.
                    option.hh = r == 0 ? pattern.hh : std::rotl(pattern.hh, static_cast<int>(r % 64));
                    // The first copy keeps the registration, the next ones become HB-JLA1, HB-JLA2
                    // and so on. After 97 copies the endings repeat, so a long group also holds
                    // equal registrations. An empty registration stays empty.
                    if (r > 0 && !option.reg.empty()) {
                        option.reg += std::to_string(r % 97);
                    }
                    stand.opts.push_back(std::move(option));
                }
                options += repeats;
            }
        }
        // Has to follow the last change to the stands, as decodeAircraft looks them up by number
        // next.
        gf_standsChanged(engine);
    }

    static ParkOption decodeOption(Decoder& in)
    {
        ParkOption o;
        o.airl = in.text();
        o.type = in.text();
        o.reg = in.text();
        o.cs = in.text();
        o.cs2 = in.text();
        if (in.u8() < 0xE0) {
            const std::uint64_t low = in.u32();
            // Four bytes and two more fill bits 0 to 47, one for each half-hour of a day; the
            // other branch fills all 64.
            o.hh = low | (std::uint64_t{in.u16()} << 32); // within the 48 half-hours
        } else {
            o.hh = in.u64();
        }
        o.day = in.u8() % 10;
        const std::uint8_t flags = in.u8();
        o.origin = flags & 1;
        o.real = (flags >> 1) & 1;
        o.fake = (flags >> 2) & 1;
        o.skip = (flags >> 3) & 1;
        o.number = (flags & 0x80) != 0 ? in.u32() : in.u8();
        return o;
    }

    // Bit 0 of the kind byte chooses live or static, and bit 1 puts the aircraft on the ground.
    // Both sorts share the counter i, so their ids can have gaps. Decoding stops early once the
    // input is used up, rather than adding aircraft made of zeros.
    void decodeAircraft(Decoder& in, StandsFixture& f)
    {
        TrafficEngine& engine = f.real;
        const std::uint8_t count = in.u8() % 24;
        std::uint32_t object = FIRST_OBJECT;
        for (std::uint8_t i = 0; i < count && in.left(); ++i) {
            const std::uint8_t kind = in.u8();
            AcIdentity identity;
            identity.callsign = in.text();
            identity.registration = in.text();
            identity.airline = in.text();
            identity.type = in.text();
            identity.firstCallsign = in.text();
            identity.secondCallsign = in.text();
            AcInfo info = makeAcInfo(engine.referenceData, identity);
            const std::uint32_t standId = in.standNumber(engine.stands.size());
            const LatLon at = position(in, engine);
            const auto state = static_cast<AcState>(in.u8() % 5);
            const bool onGround = (kind & 2) != 0;
            if ((kind & 1) == 0) {
                info.id = 1 + i;
                const ParkPos* stand = gf_standByNumber(engine, standId);
                // A static aircraft stands exactly on its stand if the number names one, and
                // otherwise at the decoded position.
                const StandPos pos =
                    stand != nullptr ? StandPos{stand->lat, stand->lon, stand->heading} : StandPos{at.lat, at.lon, 0.0};
                StaticAc ac(std::move(info), standId, pos, static_cast<std::uint8_t>((kind >> 2) & 1));
                ac.state = state;
                // Only an active aircraft has an object in the simulator; the others keep 0. At
                // most 23 ids are used from 5000 on, well below those placeAll gives out.
                ac.objectId = state == AcState::Active ? object++ : 0;
                ac.parkedSince = in.slot();
                // Noted before the move below, while the aircraft still holds its id; checkNumbers
                // later accepts this number for this aircraft even if no such stand exists.
                m_givenStands[{false, ac.id}] = standId;
                engine.staticAircraft.push_back(std::move(ac));
                continue;
            }
            info.id = FIRST_LIVE_ID + i;
            info.standSpeed = gf_standSpeedKt(info.sizeCategory); // as admission sets it
            TrackPoint point = trackPointAt(at, onGround ? 0.0 : 1500.0, onGround ? 8.0 : 160.0,
                                            static_cast<std::uint32_t>(engine.tick + 500));
            LiveAc ac(point, std::move(info), 1000.0);
            ac.position = at;
            ac.altitudeFt = point.altitudeFt;
            ac.altitudeAglFt = onGround ? 0.0 : 400.0;
            ac.onGround = onGround ? 1 : 0;
            ac.standId = standId;
            ac.phase = static_cast<LiveAcPhase>(in.u8() % 8);
            ac.state = state;
            ac.objectId = state == AcState::Active ? object++ : 0;
            ac.parkedSince = in.slot();
            m_givenStands[{true, ac.id}] = standId;
            gf_appendLive(engine, std::move(ac));
        }
        // The static aircraft were pushed straight into the list, so the engine is told once,
        // after the last of them.
        gf_staticsChanged(engine);
        // The user: far away, on a stand, or anywhere.
        engine.userSnapshot.position = position(in, engine);
        engine.userSnapshot.onGround = (in.u8() & 1) != 0;
        f.sim.userOnGroundFlag = engine.userSnapshot.onGround;
    }

    static LatLon position(Decoder& in, const TrafficEngine& engine)
    {
        const std::uint8_t pick = in.u8();
        if (pick < 0x80 && !engine.stands.empty()) {
            const ParkPos& stand = engine.stands[pick % engine.stands.size()];
            // Within 0.00128 degrees of the stand, about 140 m north or south. The braces matter:
            // they fix the reads from left to right, latitude first, which a plain function call
            // would not.
            return {stand.lat + in.i8() * 0.00001, stand.lon + in.i8() * 0.00001};
        }
        if (pick < 0xF0) {
            return {FIELD.lat + in.i8() * 0.0002, FIELD.lon + in.i8() * 0.0003};
        }
        return {in.raw(), in.raw()};
    }

    // Follows the order of a session: plan, placements, arrivals, per-second jobs, renewal, save.
    // The stand numbers are checked after each stage that hands some out, so the message tells
    // which stage went wrong.
    void exercise(StandsFixture& f, const Scenario& s)
    {
        TrafficEngine& engine = f.real;
        StandSeam& seam = engine.standSeam;
        // The stands came from the input and not from a file, so the mark is set by hand.
        engine.parking.loaded.store(true);
        engine.parking.handmade = s.handmade;
        // The path is relative and so lands in the working folder, unless the code text leads out
        // of it; the checks after the save and at the end of the run look for that.
        engine.parking.learnedPath = gf_learnedPathOf("airports/my_simaddon/" + s.code + ".xml", s.publisher);
        m_next = FIRST_OBJECT + 100;

        calcStaticParking(engine);
        placeAll(engine);
        checkNumbers(engine, "after the plan");

        // Live aircraft: starts on a stand, arrivals parking and reserving, learning.
        const WeekdayHalfHour now = engine.weekdayHalfHourNow;
        for (std::size_t i = 0; i < engine.liveAircraft.size(); ++i) {
            LiveAc& ac = engine.liveAircraft[i];
            if (ac.state == AcState::RemovingFromSim || ac.eraseNow != 0) {
                continue;
            }
            if (ac.onGround != 0 && ac.standId == 0) {
                if (const auto spawn = seam.findStandForSpawn(engine, ac)) {
                    // The stand found is only checked, not given to the aircraft, so parking is
                    // still tried below if it has none by then.
                    lf_require(spawn->number >= 1 && spawn->number <= engine.stands.size(), "spawn stand",
                               spawn->number);
                }
            }
            seam.reserveStandForArrival(engine, ac, ac.onGround != 0);
            // Only an aircraft without a stand tries to park, so a bad number from the input
            // cannot be mistaken here for one the code chose.
            if (ac.standId == 0 && seam.try2Park(engine, ac, s.forcedParking)) {
                lf_require(ac.standId >= 1 && ac.standId <= engine.stands.size(), "parking stand", ac.standId);
                // Moved onto the stand first, so that the arrival is handled with the aircraft in
                // its place.
                ac.position = {ac.standPos.lat, ac.standPos.lon};
                seam.arriveAtStand(engine, ac);
            }
            // Called whatever the stand number is: 0 and numbers past the last stand reach the
            // learning code too. The two calls differ in the slot, the present one and the one
            // after parking began, and in the last argument.
            seam.addStandOption(engine, ac.standId, ac, now, 0);
            seam.addStandOption(engine, ac.standId, ac, gf_slotAfter(ac.parkedSince), 1);
            (void)seam.standNameAt(engine, ac.position);
        }
        seam.checkMaxPark(engine, s.maxParkExtra);
        checkNumbers(engine, "after the arrivals");

        // The per-second jobs, then the renewal and its placements.
        gf_avoidCollisionsWithUser(engine, engine.userSnapshot);
        gf_avoidLiveParkedCollisions(engine);
        gf_checkLiveStaticDuplicates(engine);
        // Ends only if the calls empty the list; if they stopped doing so, libFuzzer would report
        // a timeout.
        while (!engine.duplicateCheckIds.empty()) {
            gf_checkNextDuplicate(engine);
        }
        gf_countParkedLiveAc(engine, true);
        gf_countStaticAc(engine, true);
        gf_parkingAdjustments(engine);
        placeAll(engine);
        checkNumbers(engine, "after the renewal");

        const LearnedSaveReport report = saveAirportFile(engine, m_work / "spare");
        for (const fs::path& written : {report.path, report.fallback}) {
            // An empty path means there is nothing to check. Relative paths are completed with the
            // current folder, so this has to run while the working folder is set.
            lf_require(written.empty() || lf_inside(fs::absolute(written), m_work), "a file outside the folder");
        }
    }

    // Places the plan's candidates one by one; the simulator creates each at
    // once, and the statics that go leave it.
    void placeAll(TrafficEngine& engine)
    {
        // The number of turns is fixed at the start, 28 for 10 candidates, so the loop ends even
        // if a candidate stays in the queue. Those left over are still checked by checkNumbers.
        for (std::size_t turns = engine.staticCandidates.size() * 2 + 8; turns > 0 && !engine.staticCandidates.empty();
             --turns) {
            engine.standSeam.placeStaticAircraft(engine);
        }
        std::erase_if(engine.staticAircraft, [](const StaticAc& ac) {
            return ac.state == AcState::RemovingFromSim || ac.eraseNow != 0 || ac.eraseDequeued != 0;
        });
        for (StaticAc& ac : engine.staticAircraft) {
            if (ac.state == AcState::Adding2Sim) {
                ac.state = AcState::Active;
                ac.objectId = m_next++;
            }
        }
        // The requests in both queues have just been answered by hand; left in place, they would
        // still ask for aircraft already created or gone.
        engine.staticCreateQueue.clear();
        engine.removeQueue.clear();
        gf_staticsChanged(engine); // as the simulator's events would
    }

    // A stand number the code handed out lies among the stands; one the
    // input gave an aircraft may stay as it was.
    void checkNumbers(const TrafficEngine& engine, const char* when)
    {
        const std::size_t n = engine.stands.size();
        // Accepts 0 as well, which stands for no stand; candidates are therefore also checked for
        // at least 1.
        const auto fits = [n](std::uint32_t number) { return number <= n; };
        const auto given = [this](bool live, std::uint32_t id, std::uint32_t number) {
            // Both the aircraft and the number must match. With 10 stands, an aircraft the input
            // put on stand 4000 may still have 4000, but 4001 would be a finding.
            const auto it = m_givenStands.find({live, id});
            return it != m_givenStands.end() && it->second == number;
        };
        for (const StaticAc& ac : engine.staticAircraft) {
            lf_require(fits(ac.standId) || given(false, ac.id, ac.standId), when, ac.standId);
        }
        for (const LiveAc& ac : engine.liveAircraft) {
            lf_require(fits(ac.standId) || given(true, ac.id, ac.standId), when, ac.standId);
        }
        for (const StaticCandidate& c : engine.staticCandidates) {
            lf_require(c.standNumber >= 1 && fits(c.standNumber), "candidate stand", c.standNumber);
        }
        for (const KeptStatic& k : engine.keptStatics) {
            lf_require(fits(k.standNumber), "kept static's stand", k.standNumber);
        }
        for (const StaticRemoval& r : engine.staticRemovals) {
            lf_require(fits(r.standNumber), "removal's stand", r.standNumber);
        }
    }

    void checkNothingOutside()
    {
        std::error_code ec;
        // Catches what the save's report does not name: a file written to
        // airports/my_simaddon/../../../x.xml would end up here, beside the working folder.
        for (const auto& entry : fs::directory_iterator(m_root.path(), ec)) {
            lf_require(entry.path().filename() == "work", "a file beside the working folder");
        }
    }

    // Declared before m_work, whose initial value is built from it; members are initialised in the
    // order of their declaration.
    TempDir m_root{"bwx-fuzz-stands"};
    fs::path m_work = m_root / "work";
    // The flag in the key keeps live and static aircraft apart.
    std::map<std::pair<bool, std::uint32_t>, std::uint32_t> m_givenStands; // (live, id) -> the input's stand
    std::uint32_t m_next = FIRST_OBJECT;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first input and kept for the rest. Exceptions are not caught here: one that
    // escapes ends the process, which libFuzzer reports as a finding.
    static Harness harness;
    harness.run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
