/*
 * Replaces the six subsystems behind gf_subsystems() with fakes that do no real work, so that the
 * shell's start, tick and shutdown can be driven from a test. Atomics serve both as counters the
 * test reads and as switches it flips while other threads run. Where the sequence matters, calls
 * go into a CallOrder by name; the simulator link and the traffic share one, while the liveries
 * keep their own. ScopedFakeSubsystems owns the fakes, wires them up and restores the earlier set
 * when it ends.
 */
#pragma once
// Stand-ins for the parts the shell drives, counting what they were asked.
#include "app/seams.h"

#include "simconnect/userAircraft.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// The order in which the fakes were called, across threads.
class CallOrder {
public:
    void add(const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
    }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can walk it while other threads go on
        // adding.
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

struct FakeRefData : RefDataSeam {
    std::atomic<int> dataChecks{0};
    std::atomic<int> dbaseReads{0};
    void checkDataVersions() override { ++dataChecks; }
    void readDbase() override { ++dbaseReads; }
    void readAirports() override {}
};

struct FakeScenery : ScenerySeam {
    std::filesystem::path packages; // empty: none found
    std::filesystem::path findPackagesDir() override { return packages; }
    void scanAddonAirports() override {}
};

struct FakeLiveries : LiverySeam {
    std::atomic<int> scans{0};
    CallOrder calls; // the liveries' own, in order
    void scanLiveries() override
    {
        ++scans;
        calls.add("scanLiveries");
    }
    void reserveLiveryTables() override { calls.add("reserveLiveryTables"); }
    void clearLiveryDatabase() override { calls.add("clearLiveryDatabase"); }
    void logUnmatched() override { calls.add("logUnmatched"); }
    void logLiveryMatchSummary() override { calls.add("logLiveryMatchSummary"); }
};

// A simulator that runs and sends the user data every `ticksPerSecond` ticks.
struct FakeSimLink : SimLinkSeam {
    std::atomic<bool> running{true};
    std::atomic<bool> sendsData{true};
    std::atomic<int> ticksPerSecond{1};
    std::atomic<int> starts{0};
    std::atomic<int> joins{0};
    std::atomic<int> polls{0};
    // As the link does when it ends: it asks for the user's stand to be saved.
    std::atomic<bool> wantStandSavedAtEnd{false};
    // Not owned, and null when the fake is used by itself; join is then counted but not put in any
    // order.
    CallOrder* order = nullptr;
    void start() override { ++starts; }
    void requestStop() override
    {
        if (wantStandSavedAtEnd.load()) {
            // Raised here, before join, so that the traffic fake can find the request when the
            // shell later calls saveUserStandIfAsked.
            gf_wantUserStandSaved();
        }
    }
    void join() override
    {
        ++joins;
        if (order != nullptr) {
            order->add("join");
        }
    }
    bool simRunning() override { return running.load(); }
    // While sendsData is false the && stops early and polls does not advance. With ticksPerSecond
    // at 3, the 3rd, 6th and 9th counted polls return true. The divisor must not be 0.
    bool takeUserData() override { return sendsData.load() && (++polls % ticksPerSecond.load()) == 0; }
    bool userPositionValid() override { return true; }
    UserSnapshot userSnapshot() override
    {
        UserSnapshot user;
        user.position = {47.45, 8.56};
        user.onGround = true;
        return user;
    }
};

struct FakeRealTraffic : RealTrafficSeam {
    std::atomic<int> readerStarts{0};
    std::atomic<int> readerJoins{0};
    std::atomic<bool> accepting{false};
    void openTcpServer(const std::string&) override {}
    void startQnhReader() override { ++readerStarts; }
    void joinReaders() override { ++readerJoins; }
    void setAcceptFeed(bool accept) override { accepting.store(accept); }
    double lastRecordTimestamp() override { return 1.7e9; }
};

struct FakeTraffic : TrafficSeam {
    std::atomic<int> ticks{0};
    std::atomic<int> firstControllerCalls{0};
    std::atomic<int> controllerCalls{0};
    std::atomic<bool> atAirport{false};
    std::atomic<bool> throwOnRemoval{false};
    CallOrder* order = nullptr;
    void tick() override { ++ticks; }
    // The conditional picks one of the two counters itself, not a copy of its value, so the
    // increment lands in the chosen atomic.
    void staticParkingController(bool firstCall) override { ++(firstCall ? firstControllerCalls : controllerCalls); }
    bool atParkAirport() override { return atAirport.load(); }
    void saveUserStandIfAsked() override
    {
        // The request is asked for before order is checked, so the call is made even when no order
        // is set.
        if (gf_takeUserStandSaveWanted() && order != nullptr) {
            order->add("saveUserStand");
        }
    }
    void removeAirportTraffic() override
    {
        // Recorded before the possible throw, so a removal that fails still shows up in the order.
        if (order != nullptr) {
            order->add("removeAirportTraffic");
        }
        if (throwOnRemoval.load()) {
            throw std::runtime_error("parking file locked");
        }
    }
};

// Plugs all fakes for one test and puts the previous parts back.
struct ScopedFakeSubsystems {
    // The current set is copied before the body overwrites it.
    ScopedFakeSubsystems() : saved(gf_subsystems())
    {
        // These are addresses of this object's own members, which is why the scope can be neither
        // copied nor moved.
        gf_subsystems() = Subsystems{&refData, &scenery, &liveries, &simLink, &realTraffic, &traffic};
        // One list for both fakes lets a test check, for example, that "join" comes before
        // "removeAirportTraffic".
        simLink.order = &order;
        traffic.order = &order;
    }
    // The destructor body runs before the members go, so the global set stops pointing at the
    // fakes while they still exist.
    ~ScopedFakeSubsystems() { gf_subsystems() = saved; }
    ScopedFakeSubsystems(const ScopedFakeSubsystems&) = delete;
    ScopedFakeSubsystems& operator=(const ScopedFakeSubsystems&) = delete;

    Subsystems saved;
    CallOrder order;
    FakeRefData refData;
    FakeScenery scenery;
    FakeLiveries liveries;
    FakeSimLink simLink;
    FakeRealTraffic realTraffic;
    FakeTraffic traffic;
};
