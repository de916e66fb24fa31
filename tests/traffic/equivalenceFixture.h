/*
 * Loads the converted LSZH stands into a test engine and moves that engine through random aircraft
 * states, one change at a time. The constructor writes the stand file to a temporary folder and
 * reads it through the program's loader; a test checks the loaded flag, seeds the generator, adds
 * live and static aircraft and then calls the random step. State changes go through the program's
 * setters or are followed by its change notices, so the indexes stay in step. Equal seeds and
 * equal calls give two fixtures the same state.
 */
#pragma once
// The converted Zurich stands in an engine, with seeded random aircraft put
// on them through the program's own paths: the states the indexes are held
// to their plain scans on.
#include "core/geodesy.h"
#include "parking/apfLoad.h"
#include "tests/parking/nullParkingPort.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/removal.h"
#include "traffic/simEvents.h"
#include "traffic/staticIndex.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

// From a helicopter to an A380.
inline constexpr double HALF_SPANS_NM[] = {0.0028, 0.0049, 0.0097, 0.0124, 0.0175, 0.0216, 0.0432};
inline constexpr AcState STATES[] = {AcState::Buffer, AcState::Adding2Sim, AcState::Active, AcState::LiveryRespawn,
                                     AcState::RemovingFromSim};
inline constexpr LiveAcPhase PHASES[] = {LiveAcPhase::PushingBack, LiveAcPhase::PushedBack, LiveAcPhase::Taxi,
                                         LiveAcPhase::TakeOff,     LiveAcPhase::Flying,     LiveAcPhase::Parking,
                                         LiveAcPhase::Parked,      LiveAcPhase::Birth};
// Shared, coupled ("_" ghosts, "*" statics) and empty callsigns.
inline const char* const CALLSIGNS[] = {"SWR1", "SWR1_", "SWR1*", "", "_", "EZY22", "DLH3", "DLH3*"};

struct EquivalenceFixture : EngineFixture {
    // The relative path given to gf_readApf below is found through this working folder. It is
    // built from dir, so dir has to stay declared before it.
    EquivalenceFixture() : working(dir.path())
    {
        // Without the converted file the constructor stops here, loaded stays false and the tests
        // skip themselves.
        const std::string text = testFiles::readFile(BWX_CONVERTED_LSZH);
        if (text.empty()) {
            return;
        }
        std::filesystem::create_directories(dir / "airports/my_simaddon");
        testFiles::writeFile(dir / "airports/my_simaddon/LSZH.xml", text);
        engine.userAirport.code = "LSZH";
        // An empty result from gf_readApf counts as success, but a file that yields no stands
        // still leaves loaded false, because the random draws need at least one stand.
        loaded = gf_readApf("airports/my_simaddon/LSZH.xml",
                            ApfLoadTarget{engine.stands, engine.userAirport, engine.parking}, port, ApfLoadSeams{},
                            engine.referenceData)
                     .empty() &&
                 !engine.stands.empty();
    }

    template <typename T>
    const T& pick(const std::vector<T>& list)
    {
        return list[rnd(list.size())];
    }
    // Draws from 0 to n - 1. n must be at least 1: for 0 the unsigned subtraction wraps to the
    // largest value, so callers check for empty lists first.
    std::size_t rnd(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); }

    // Few stands, so that several records share one; 0 and one past the end too.
    std::uint32_t randomStandNumber()
    {
        // One draw in ten gives 0 and one gives a number past the end; with 100 stands that is
        // 101. The other eight fall on the first 24 stands at most.
        const std::size_t choice = rnd(10);
        if (choice == 0) {
            return 0;
        }
        if (choice == 1) {
            return static_cast<std::uint32_t>(engine.stands.size() + 1);
        }
        return static_cast<std::uint32_t>(1 + rnd(std::min<std::size_t>(engine.stands.size(), 24)));
    }

    // On a stand, beside it, between two stands, or far off.
    LatLon randomPosition()
    {
        const ParkPos& a = engine.stands[rnd(engine.stands.size())];
        switch (rnd(4)) {
        case 0: return {a.lat, a.lon};
        case 1: return gf_destinationPoint({a.lat, a.lon}, uniform(0.0, 2.0 * std::numbers::pi), uniform(0.0, 250.0));
        case 2: {
            const ParkPos& b = engine.stands[rnd(engine.stands.size())];
            return {(a.lat + b.lat) / 2.0, (a.lon + b.lon) / 2.0};
        }
        // 0.05 degrees of latitude is three minutes of arc, about 3 nm, far beyond the reach of
        // two wingspans.
        default: return {a.lat + 0.05, a.lon - 0.05};
        }
    }

    void addRandomLive()
    {
        const std::uint32_t id = nextLiveId++;
        LiveAc& ac = addLive(id, CALLSIGNS[rnd(std::size(CALLSIGNS))], STATES[rnd(std::size(STATES))], id,
                             randomPosition(), "A320", rnd(2) == 0);
        ac.halfSpanNm = HALF_SPANS_NM[rnd(std::size(HALF_SPANS_NM))];
        ac.registration = rnd(3) == 0 ? "" : "HB-J" + std::to_string(rnd(4));
        // Phase and stand go through the setters because the live index depends on them; the span
        // and registration above are written directly.
        gf_setLivePhase(engine, ac, PHASES[rnd(std::size(PHASES))]);
        gf_setLiveStandId(engine, ac, randomStandNumber());
    }

    void addRandomStatic()
    {
        const std::uint32_t number =
            1 + static_cast<std::uint32_t>(rnd(std::min<std::size_t>(engine.stands.size(), 24)));
        // Static 1 gets object 5001 while live objects count up from 20001, so the two kinds stay
        // apart in these runs and a removal by object id hits one aircraft.
        const std::uint32_t id = nextStaticId++;
        StaticAc& ac =
            addStatic(id, CALLSIGNS[rnd(std::size(CALLSIGNS))], STATES[rnd(std::size(STATES))], 5000 + id, number);
        const ParkPos& stand = engine.stands[number - 1];
        ac.standPos = StandPos{stand.lat, stand.lon, stand.heading};
        ac.halfSpanNm = HALF_SPANS_NM[rnd(std::size(HALF_SPANS_NM))];
        // The static's position and span were written after it was added, so an index built
        // earlier must not be used any more.
        gf_staticsChanged(engine);
        if (rnd(2) == 0) {
            // Appended to a built index, as a placement does.
            StaticAc appended = std::move(engine.staticAircraft.back());
            engine.staticAircraft.pop_back();
            // The index is built for the list without the last static: this marks it stale and the
            // count query below rebuilds it. Only then does the append notice have a built index
            // to extend.
            gf_staticsChanged(engine);
            gf_shownStaticCount(engine);
            engine.staticAircraft.push_back(std::move(appended));
            gf_staticAppended(engine);
        }
    }

    // One change through the program's own paths.
    void randomStep()
    {
        auto& live = engine.liveAircraft;
        switch (rnd(9)) {
        case 0: addRandomLive(); break;
        case 1: addRandomStatic(); break;
        case 2:
            if (!live.empty()) {
                gf_setLivePhase(engine, live[rnd(live.size())], PHASES[rnd(std::size(PHASES))]);
            }
            break;
        case 3:
            if (!live.empty()) {
                gf_setLiveStandId(engine, live[rnd(live.size())], randomStandNumber());
            }
            break;
        case 4:
            if (!live.empty()) {
                gf_setLiveState(engine, live[rnd(live.size())], STATES[rnd(std::size(STATES))]);
            }
            break;
        case 5: // the simulator reports a live object gone: swap-with-last erase
            if (!live.empty()) {
                const LiveAc& gone = live[rnd(live.size())];
                if (gone.state != AcState::LiveryRespawn) {
                    onObjectRemoved(engine, gone.objectId);
                }
            }
            break;
        case 6:
            for (LiveAc& ac : live) {
                // About one live aircraft in six is marked; the others are set back to 0, so the
                // compaction drops just this step's choice.
                ac.eraseNow = rnd(6) == 0 ? 1 : 0;
            }
            gf_compactLive(engine);
            break;
        case 7: // a static object gone
            if (!engine.staticAircraft.empty()) {
                onObjectRemoved(engine, engine.staticAircraft[rnd(engine.staticAircraft.size())].objectId);
            }
            break;
        default:
            if (engine.staticAircraft.empty()) {
                break;
            }
            if (StaticAc& ac = engine.staticAircraft[rnd(engine.staticAircraft.size())]; rnd(3) == 0) {
                // Settled after its creation, as the simulator's report makes it.
                const AcState before = ac.state;
                // The state is written directly, so the notice must follow with the old state,
                // from which the index can tell what changed.
                ac.state = AcState::Active;
                gf_staticStateChanged(engine, ac, before);
            } else {
                removeAircraftFromSim(engine, ac);
            }
            break;
        }
    }

    TempDir dir{"bwx-index"};
    ScopedWorkingFolder working;
    NullParkingPort port;
    // Each test seeds this after construction; the two engines of a pair must get the same seed
    // before their first draw.
    std::mt19937 rng;
    std::uint32_t nextLiveId = 20001;
    std::uint32_t nextStaticId = 1;
    bool loaded = false;
};
