#pragma once
// Queries of the static aircraft by stand and by place, answered from
// TrafficEngine::staticIndex. Whoever adds, erases or reorders statics or
// changes a static's state calls gf_staticsChanged; the next query rebuilds.
#include "core/geodesy.h"
#include "traffic/records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TrafficEngine;

void gf_staticsChanged(TrafficEngine& engine);
// One static changed its state and nothing else: the index follows it
// without a rebuild.
void gf_staticStateChanged(TrafficEngine& engine, const StaticAc& aircraft, AcState before);
// A static was appended to the list, the others left as they were.
void gf_staticAppended(TrafficEngine& engine);
// Erases the static at that position: the last one takes its place.
void gf_eraseStaticSwapLast(TrafficEngine& engine, std::size_t position);
// Positions of the statics on that stand (any state, 0 for none), in list order.
const std::vector<std::size_t>& gf_staticsOnStand(TrafficEngine& engine, std::uint32_t standNumber);
// Statics in state active or removingfromsim.
std::size_t gf_shownStaticCount(TrafficEngine& engine);
// No less than the largest half span (nm) of an active static: a static that
// stops being active leaves its span here until the next rebuild. 0 when no
// static has been active since.
double gf_maxActiveStaticHalfSpanNm(TrafficEngine& engine);
// Positions (ascending) of every active static whose stand position may lie
// within radiusNm of the position; every one that does is among them.
void gf_activeStaticsNear(TrafficEngine& engine, const LatLon& position, double radiusNm,
                          std::vector<std::size_t>& out);
