#pragma once
// The in-memory livery database the aircraft get their liveries from: the
// tree airline -> type -> liveries, which alone owns the titles, and the
// indexes over it, which hold views into those titles only. Built once on the
// worker after the scan and read-only afterwards, so it takes no lock; every
// index is built and cleared together with the tree, so no view outlives it.
#include "core/fnvHash.h"
#include "liveries/livery.h"
#include "liveries/liveryCatalog.h"
#include "liveries/regcodes.h"
#include "refdata/dbaseQueries.h"
#include "refdata/referenceData.h"
#include "refdata/sizeCategory.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class LiveryWindowPort;

// One livery of the tree.
struct LiveryRef {
    std::string title; // as scanned; the only owned copy
    bool cargo = false;
};

// Index 0 of the two-element indexes: passenger liveries; index 1: cargo.
inline constexpr std::size_t PAX_INDEX = 0;
inline constexpr std::size_t CARGO_INDEX = 1;

using LiveryTypeMap = FnvStringMap<std::vector<LiveryRef>>;
using LiveryTree = FnvStringMap<LiveryTypeMap>;
using TitlesByType = FnvStringMap<TitleList>;
using TitlesByAirline = FnvStringMap<TitlesByType>;
using SpecialRegistrations = FnvStringMap<std::string_view>;

// Category type lists are reserved for this many types.
inline constexpr std::size_t LIGHT_TYPES_RESERVE = 64;
inline constexpr std::size_t BUZJET_TYPES_RESERVE = 128;
inline constexpr std::size_t ROTORCRAFT_TYPES_RESERVE = 32;
inline constexpr std::size_t SPECIAL_TITLES_RESERVE = 4096;

class LiveryDatabase final : public LiveryIndex, public LiveryCatalog {
public:
    LiveryDatabase() = default;
    // Views point into the tree's nodes: the database stays where it is.
    LiveryDatabase(const LiveryDatabase&) = delete;
    LiveryDatabase& operator=(const LiveryDatabase&) = delete;

    // The tree and the airline and title indexes from liveries sorted by
    // airline, type and title (gf_liveryLess), each title once.
    void buildTree(const std::vector<Livery>& sorted);
    // The per-type indexes; after the registration codes.
    void buildTypeIndexes();
    // The types of one category that have liveries, distinct and ascending,
    // stored in the category's list when it has one; the log lines of the
    // category as the result (count line, or "No livery found", and the types).
    struct CategoryTypes {
        std::size_t paxLiveries = 0;
        std::size_t cargoLiveries = 0;
        std::vector<std::string> types;
    };
    CategoryTypes collectCategoryTypes(const ReferenceData& data, SizeCategory category);

    // Reserves the capacities of the special titles and the category lists
    // once; entries already present stay.
    void reserveTables();
    // Empties every table (the tree last), the processed flag and the
    // similar-type tables built from this database.
    void clear();

    // The tree's own copy of the title; empty when no livery has it. With a
    // title under several airlines or types, the first in the tree's
    // iteration order.
    std::string_view storedTitle(std::string_view title) const;
    // The same by walking the tree, for checking the index.
    std::string_view storedTitleByScan(std::string_view title) const;

    // LiveryIndex, for the similar-types builder.
    bool hasTypeLiveries(const std::string& type) const override;
    bool hasAirlineTypeLivery(const std::string& airline, const std::string& type) const override;
    std::vector<std::string> airlines() const override;

    const LiveryTree& tree() const { return m_tree; }
    // LiveryCatalog, for matching.
    const TitleList* airlineTypeTitles(const std::string& airline, const std::string& type, bool cargo) const override;
    const TitleList* typeTitles(const std::string& type, bool cargo) const override;
    std::string_view specialRegistrationTitle(const std::string& registration) const override;
    bool isSpecialTitle(std::string_view title) const override;
    std::string randomTypeOf(SizeCategory category) const override;

    const TitlesByAirline& liveriesByAirline(std::size_t cargoIndex) const { return m_byAirline.at(cargoIndex); }
    const TitlesByType& liveriesByType(std::size_t cargoIndex) const { return m_byType.at(cargoIndex); }

    // Registration or ATC id -> title, filled by the registration codes.
    const SpecialRegistrations& specialRegistrations() const { return m_specialRegistrations; }
    SpecialRegistrations& specialRegistrations() { return m_specialRegistrations; }
    // Titles kept out of random picks, in the order they were declared.
    const TitleList& specialTitles() const { return m_specialTitles; }
    void addSpecialTitle(std::string_view storedTitle);

    const std::vector<std::string>& lightTypes() const { return m_lightTypes; }
    const std::vector<std::string>& buzjetLiveryTypes() const { return m_buzjetLiveryTypes; }
    const std::vector<std::string>& rotorcraftLiveryTypes() const { return m_rotorcraftLiveryTypes; }
    // A type of the list at gf_randomBelow of its size; "" for an empty list.
    std::string randomLightType() const;
    std::string randomBuzjetType() const;
    std::string randomRotorcraftType() const;

    bool processed() const { return m_processed; }
    void setProcessed() { m_processed = true; }

private:
    LiveryTree m_tree;
    std::unordered_map<std::string_view, std::string_view, FnvHash> m_titleIndex;
    std::array<TitlesByAirline, 2> m_byAirline;
    std::array<TitlesByType, 2> m_byType;
    SpecialRegistrations m_specialRegistrations;
    TitleList m_specialTitles;
    std::unordered_set<std::string_view, FnvHash> m_specialTitleSet;
    std::vector<std::string> m_lightTypes;
    std::vector<std::string> m_buzjetLiveryTypes;
    std::vector<std::string> m_rotorcraftLiveryTypes;
    bool m_tablesReserved = false;
    bool m_processed = false;
};

struct LiveryProcessResult {
    bool skipped = false;        // processed earlier in this run
    std::size_t liveryCount = 0; // shown in the window
    std::size_t registrationCodes = 0;
    RegcodeRunResult regcodes; // the lines of the two regcode reports
};

// The whole build from the scanned liveries (sorted here; emptied on return):
// tree, airline index, registration codes, type indexes, similar types and
// category lists, with their log lines; the window gets the livery count and
// the state of the category check boxes. A category without liveries is
// switched off for this run only: the saved preference stays.
LiveryProcessResult gf_processScannedLiveries(LiveryDatabase& database, std::vector<Livery>& scanned,
                                              const ReferenceData& data, const RegcodePaths& paths,
                                              LiveryWindowPort& window);

