#pragma once
// The traffic record parser and filter: one RealTraffic record, split at
// commas, becomes a queued FeedRecord or is dropped.
#include "feedRecord.h"
#include "readerState.h"

#include <span>
#include <string>
#include <string_view>

// Parses the fields of one record (the datagram split at every ","), and
// queues the aircraft when it passes every check. Never throws: an error is
// logged as "exception in processLineSub: {}" and the record dropped.
// True when the record was queued.
bool processLineSub(std::span<const std::string_view> fields, std::string_view datagram, TrafficReaderState& state);

// Splits a datagram at every "," (empty fields kept; the last runs to the end).
void gf_splitFields(std::string_view datagram, std::vector<std::string_view>& fields);

bool gf_acceptFeedAircraft(std::string_view type, std::string_view category);
bool gf_isNonAircraftType(std::string_view type);
std::string formatLatLon(const LatLon& position);
