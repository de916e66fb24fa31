#include "geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(Geodesy, Placeholder)
{
    EXPECT_NEAR(gf_distanceNm({0, 0}, {1, 0}), 60.0, 1e-9);
}
