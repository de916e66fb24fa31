#include "traffic/records.h"

#include "traffic/aircraftOps.h"

#include <utility>

std::string_view groundPhaseName(LiveAcPhase phase)
{
    switch (phase) {
    case LiveAcPhase::PushingBack: return "pushing_back";
    case LiveAcPhase::PushedBack: return "pushed_back";
    case LiveAcPhase::Taxi: return "taxi";
    case LiveAcPhase::TakeOff: return "take_off";
    case LiveAcPhase::Flying: return "flying";
    case LiveAcPhase::Parking: return "parking";
    case LiveAcPhase::Parked: return "parked";
    case LiveAcPhase::Birth: return "birth";
    }
    throw NameTableError(); // a value cast from outside the enum
}

std::string_view liveAcStateName(AcState state)
{
    switch (state) {
    case AcState::Buffer: return "buffer";
    case AcState::Adding2Sim: return "adding2sim";
    case AcState::Active: return "active";
    case AcState::LiveryRespawn: return "liveryrespawn";
    case AcState::RemovingFromSim: return "removingfromsim";
    }
    throw NameTableError();
}

LiveAc::LiveAc(const TrackPoint& first, AcInfo&& info, double feedTime)
    : StaticAc(std::move(info), 0, StandPos{}, 0), lastFeedTime(feedTime)
{
    // Every other field keeps its default: state buffer, phase birth, the
    // due windows at 1000, AGL unknown, no curve, the take-off countdown at 1.
    track.push_back(first);
}
