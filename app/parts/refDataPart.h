#pragma once
// The reference data as the shell sees it.
#include "app/seams.h"
#include "refdata/referenceData.h"

class RefDataPart final : public RefDataSeam {
public:
    // Reads into data, which the other parts read afterwards.
    explicit RefDataPart(ReferenceData& data) : m_data(data) {}

    void checkDataVersions() override;
    void readDbase() override;
    void readAirports() override;
    std::optional<AirportRef> findAirport(std::string_view code) override;

private:
    ReferenceData& m_data;
};
