#pragma once
// The engine tests' fakes around a second engine that has the program's
// stand seam plugged, for runs that need the real stand rules.
#include "tests/traffic/support/engineFixture.h"
#include "traffic/standSeamImpl.h"

struct StandEngineFixture : EngineFixture {
    EngineStandSeam realStands;
    TrafficEngine real{referenceData, sim, feed, display, seams, realStands};

    StandEngineFixture()
    {
        sim.tickSource = &real.tick;
        feed.tickSource = &real.tick;
    }
};
