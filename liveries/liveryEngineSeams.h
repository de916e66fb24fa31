#pragma once
// The engine's livery questions answered from the livery database: matching
// for live and parked aircraft, the title waiting for a respawn, and the
// refusals of the simulator. The books live as long as the program, the
// catalog as long as the database it reads.
#include "liveries/liveryCatalog.h"
#include "liveries/liveryMatcher.h"
#include "liveries/matchBook.h"
#include "traffic/engineSeams.h"

class LiveryWindowPort;

class LiveryEngineSeams final : public EngineSeams {
public:
    LiveryEngineSeams(const ReferenceData& data, const LiveryCatalog& catalog, MatchBook& book,
                      LiveryWindowPort& window)
        : m_catalog(catalog), m_book(book), m_window(window), m_matcher(data, catalog, book)
    {}

    std::string takeLiveryFor(TrafficEngine& engine, std::uint32_t aircraftId) override;
    std::string findLiveryForLiveAc(TrafficEngine& engine, LiveAc& aircraft) override;
    std::string findLiveryForParkedAc(TrafficEngine& engine, const StaticAc& aircraft, const ParkPos& stand) override;
    // May throw qrv::UserErrorException 81 (too many refusals).
    void onLiveryNotCreated(TrafficEngine& engine, const AcInfo& aircraft) override;
    std::string specialRegistrationTitle(const std::string& registration) override;

private:
    const LiveryCatalog& m_catalog;
    MatchBook& m_book;
    LiveryWindowPort& m_window;
    LiveryMatcher m_matcher;
};
