#pragma once
// The traffic record parser and filter: one RealTraffic record, split at
// commas, becomes a queued FeedRecord or is dropped.
#include "realtraffic/feedQueue.h"
#include "realtraffic/feedRecord.h"
#include "realtraffic/readerState.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A record has at least this many fields; the last one read is the category.
constexpr std::size_t RECORD_FIELDS = 29;

// Parses the fields of one record (the datagram split at every ","), and
// queues the aircraft when it passes every check. Never throws: an error is
// logged as "exception in processLineSub: {}" and the record dropped.
// True when the record was queued.
bool processLineSub(std::span<const std::string_view> fields, std::string_view datagram, TrafficReaderState& state,
                    FeedQueue& queue);

// Splits a datagram at every "," (empty fields kept; the last runs to the end).
void gf_splitFields(std::string_view datagram, std::vector<std::string_view>& fields);

bool gf_acceptFeedAircraft(std::string_view type, std::string_view category);
bool gf_isNonAircraftType(std::string_view type);
std::string formatLatLon(const LatLon& position);

// One record on its way through the parser: its fields (at least
// RECORD_FIELDS), the whole datagram for messages, and the worker's view,
// copied once so that every check of the record sees the same one.
struct RecordInput {
    std::span<const std::string_view> fields;
    std::string_view datagram;
    ReaderContext context;
};

// The steps of processLineSub that decide on a record; false drops it, and a
// field that is not a number throws std::runtime_error.
bool copyTrafficField11(const RecordInput& in, FeedRecord& record); // registration
bool checkAltitude(const RecordInput& in, FeedRecord& record);      // needs the ground speed read first
bool checkTrafficField9(const RecordInput& in, FeedRecord& record); // callsign
// The field, or an empty string for "null".
std::string copyNullableField(std::string_view field);
