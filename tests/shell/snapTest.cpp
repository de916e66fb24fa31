/*
 * Checks the functions that turn a free number into one of the values a combo box offers. The
 * integer rules run through lf_checkTable with inputs on both sides of each band edge, and with
 * extremes to show that out-of-range input still gets a choice. The MAX_FIT conversions are tested
 * in each direction and then as a round trip. Other tests read the choices from the parameters
 * themselves, so a changed list is checked against the rules.
 */
#include "app/snap.h"

#include "core/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct IntCase {
    int in;
    int expected;
};

// A failed expectation reports the line inside this helper, the same for every row, so the trace
// has to name the input.
void lf_checkTable(int (*rule)(int), const std::vector<IntCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE("in " + std::to_string(c.in));
        EXPECT_EQ(rule(c.in), c.expected);
    }
}

bool lf_isChoice(const std::vector<float>& choices, float value)
{
    // Comparing floats exactly is fine here: the hours are multiples of 0.5, which a float holds
    // without rounding.
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

TEST(Snap, RadiusBandEdges)
{
    // The bands do not simply pick the nearest choice: 57 gives 65, although 50 is closer.
    lf_checkTable(gf_snapRadius,
                  {{INT_MIN, 2}, {-5, 2},  {2, 2},   {3, 3},    {6, 6},     {7, 8},        {8, 8},   {9, 10},  {10, 10},
                   {11, 12},     {13, 14}, {15, 16}, {17, 18},  {18, 18},   {19, 20},      {22, 20}, {23, 25}, {27, 25},
                   {28, 30},     {32, 30}, {33, 35}, {37, 35},  {38, 40},   {44, 40},      {45, 50}, {56, 50}, {57, 65},
                   {72, 65},     {73, 80}, {89, 80}, {90, 100}, {250, 100}, {INT_MAX, 100}});
}

TEST(Snap, HeightBandEdges)
{
    // The last edge is not halfway: 46999 still gives 36000, and only 47000 moves on to 48000. The
    // edge at 27000 does lie midway between 18000 and 36000.
    lf_checkTable(gf_snapHeight,
                  {{INT_MIN, 2000}, {0, 2000},      {2999, 2000},   {3000, 4000},   {4999, 4000},   {5000, 6000},
                   {6999, 6000},    {7000, 8000},   {8999, 8000},   {9000, 10000},  {10999, 10000}, {11000, 12000},
                   {12999, 12000},  {13000, 14000}, {14999, 14000}, {15000, 16000}, {16999, 16000}, {17000, 18000},
                   {26999, 18000},  {27000, 36000}, {46999, 36000}, {47000, 48000}, {49000, 48000}, {INT_MAX, 48000}});
}

// Every result must be something the combo box can show, and a value that
// already is a choice must stay as it is.
TEST(Snap, ResultsAreChoicesAndChoicesAreKept)
{
    // Both tuples must have the same type for the list to compile, so the two rules share a
    // signature and the two parameters a type.
    for (const auto& [name, rule, parameter] :
         {std::tuple{"RANGE", &gf_snapRadius, &RANGE}, std::tuple{"AIRP_HEIGHT", &gf_snapHeight, &AIRP_HEIGHT}}) {
        SCOPED_TRACE(name);
        const auto& choices = parameter->choices();
        for (const int choice : choices) {
            EXPECT_EQ(rule(choice), choice) << "choice " << choice;
        }
        // Starts below zero and runs past the last choice, so the values beyond both ends are
        // covered too.
        for (int v = -10; v <= choices.back() + 1000; ++v) {
            const int snapped = rule(v);
            if (std::find(choices.begin(), choices.end(), snapped) == choices.end()) {
                ADD_FAILURE() << v << " gives " << snapped << ", not a choice";
                // One report per rule is enough; the outer loop still goes on to the other
                // parameter.
                break;
            }
        }
    }
}

TEST(Snap, MaxFitInt2FloatBandEdges)
{
    struct Case {
        int maxFit;
        float hours;
    };
    // MAX_FIT counts half hours from 0, so n stands for (n + 1) / 2 hours: 9 gives 5.0. Above
    // that, several integers share one value: 10 and 11 both give 6.0, and 22 to 25 give 12.0.
    const Case cases[] = {{-3, 0.5f},  {0, 0.5f},   {1, 1.0f},   {2, 1.5f},   {3, 2.0f},   {4, 2.5f},   {5, 3.0f},
                          {6, 3.5f},   {7, 4.0f},   {8, 4.5f},   {9, 5.0f},   {10, 6.0f},  {11, 6.0f},  {12, 7.0f},
                          {13, 7.0f},  {14, 8.0f},  {15, 8.0f},  {16, 9.0f},  {17, 9.0f},  {18, 10.0f}, {19, 10.0f},
                          {20, 11.0f}, {21, 11.0f}, {22, 12.0f}, {25, 12.0f}, {26, 15.0f}, {31, 15.0f}, {32, 18.0f},
                          {37, 18.0f}, {38, 21.0f}, {43, 21.0f}, {44, 24.0f}, {47, 24.0f}, {100, 24.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("MAX_FIT " + std::to_string(c.maxFit));
        EXPECT_EQ(gf_maxFitInt2Float(c.maxFit), c.hours);
    }
}

TEST(Snap, MaxFitFloat2IntRoundsAndClamps)
{
    struct Case {
        const char* name;
        float hours;
        int maxFit;
    };
    // The way back is 2 x hours - 1, rounded and held within 0 to 47: 0.75 gives 0.5, which rounds
    // to 1, and 30 gives 59, which is cut to 47. Not-a-number needs an answer of its own, because
    // converting it to int is undefined in C++.
    const Case cases[] = {
        {"Smallest", 0.5f, 0},
        {"Five", 5.0f, 9},
        {"Largest", 24.0f, 47},
        {"ElevenIsNoChoice", 11.0f, 21},
        {"HalfStepRoundsUp", 0.75f, 1},
        {"BelowHalfStep", 0.74f, 0},
        {"Zero", 0.0f, 0},
        {"Negative", -2.0f, 0},
        {"AboveLargest", 30.0f, 47},
        {"NotANumber", std::nanf(""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_maxFitFloat2Int(c.hours), c.maxFit);
    }
}

// A choice picked in the MAX_FIT_FL box must come back as the same choice
// when MAX_FIT is shown again.
TEST(Snap, MaxFitChoicesSurviveTheRoundTrip)
{
    const auto& choices = MAX_FIT_FL.choices();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_EQ(choices.size(), 20u);
    for (const float hours : choices) {
        SCOPED_TRACE("hours " + std::to_string(hours));
        const int maxFit = gf_maxFitFloat2Int(hours);
        EXPECT_GE(maxFit, MAX_FIT.minimum());
        EXPECT_LE(maxFit, MAX_FIT.maximum());
        EXPECT_EQ(gf_maxFitInt2Float(maxFit), hours);
    }
    // From the integer side every MAX_FIT shows as a choice, except 20 and 21,
    // which show 11 hours; that value too converts back to itself.
    for (int maxFit = MAX_FIT.minimum(); maxFit <= MAX_FIT.maximum(); ++maxFit) {
        SCOPED_TRACE("MAX_FIT " + std::to_string(maxFit));
        const float hours = gf_maxFitInt2Float(maxFit);
        EXPECT_EQ(lf_isChoice(choices, hours), maxFit != 20 && maxFit != 21);
        // The integer may change on the way while the hours stay: 25 shows 12.0, which converts to
        // 23, and 23 shows 12.0 again.
        EXPECT_EQ(gf_maxFitInt2Float(gf_maxFitFloat2Int(hours)), hours);
    }
}

TEST(Snap, CountMapBandEdges)
{
    // A negative count gives the largest choice, not 0. Only 0 itself shows 0; a single one
    // already gives 10.
    lf_checkTable(gf_countToChoice, {{INT_MIN, 500},
                                     {-1, 500},
                                     {0, 0},
                                     {1, 10},
                                     {17, 10},
                                     {18, 25},
                                     {37, 25},
                                     {38, 50},
                                     {62, 50},
                                     {63, 75},
                                     {87, 75},
                                     {88, 100},
                                     {299, 100},
                                     {300, 500},
                                     {INT_MAX, 500}});
}

TEST(Snap, AirportRangeMapBandEdges)
{
    // Values outside the list end at its first or last choice. The top edge lies slightly low: 27
    // gives 30, although 25 is closer.
    lf_checkTable(gf_airportRangeToChoice, {{INT_MIN, 5},
                                            {-3, 5},
                                            {7, 5},
                                            {8, 10},
                                            {12, 10},
                                            {13, 15},
                                            {17, 15},
                                            {18, 20},
                                            {22, 20},
                                            {23, 25},
                                            {26, 25},
                                            {27, 30},
                                            {500, 30}});
}

} // namespace
