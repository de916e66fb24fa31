#pragma once
// What matching asks of the livery database. Title lists keep the
// database's order; a missing list is nullptr, never an empty one.
#include "refdata/sizeCategory.h"

#include <string>
#include <string_view>
#include <vector>

using TitleList = std::vector<std::string_view>;

class LiveryCatalog {
public:
    virtual ~LiveryCatalog() = default;
    // cargo: the cargo liveries, else the passenger ones.
    virtual const TitleList* airlineTypeTitles(const std::string& airline, const std::string& type,
                                               bool cargo) const = 0;
    virtual const TitleList* typeTitles(const std::string& type, bool cargo) const = 0;
    // The livery made for this registration; empty when none.
    virtual std::string_view specialRegistrationTitle(const std::string& registration) const = 0;
    // A livery a random pick passes over (one made for one registration).
    virtual bool isSpecialTitle(std::string_view title) const = 0;
    // One type of the category that has liveries (Light, Buzjets and
    // Rotorcraft only); empty when there is none.
    virtual std::string randomTypeOf(SizeCategory category) const = 0;
};
