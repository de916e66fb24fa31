#pragma once
// The reference data as the shell sees it.
#include "app/seams.h"

class RefDataPart final : public RefDataSeam {
public:
    void checkDataVersions() override;
    void readDbase() override;
    void readAirports() override;
    std::optional<AirportRef> findAirport(std::string_view code) override;
};
