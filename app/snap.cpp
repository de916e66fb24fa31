/*
 * Snaps free numbers to fixed choices by walking tables of inclusive upper bounds, with a separate
 * result for values beyond the last row. The two MAX_FIT functions convert between a step index
 * and hours.
 */
#include "app/snap.h"

#include <cmath>

namespace {

// Upper bound (inclusive) of an input band and the choice it maps to; the
// last row catches everything above.
struct ValueBand {
    int upTo;
    int choice;
};

// The first row that fits wins, so rows must ascend by upTo.
template <std::size_t N>
int lf_lookUp(const ValueBand (&bands)[N], int value, int above)
{
    for (const ValueBand& band : bands) {
        if (value <= band.upTo) {
            return band.choice;
        }
    }
    return above;
}

} // namespace

int gf_snapRadius(int nm)
{
    if (nm < 3) {
        return 2;
    }
    if (nm <= 6) {
        return nm; // 3..6 are choices of their own
    }
    // For example, 22 still gives 20, 23 gives 25, and 90 passes the last row and gives 100.
    static constexpr ValueBand BANDS[] = {{8, 8},   {10, 10}, {12, 12}, {14, 14}, {16, 16}, {18, 18}, {22, 20},
                                          {27, 25}, {32, 30}, {37, 35}, {44, 40}, {56, 50}, {72, 65}, {89, 80}};
    return lf_lookUp(BANDS, nm, 100);
}

int gf_snapHeight(int ft)
{
    // 4999 gives 4000 but 5000 already gives 6000; anything below 3000, negatives included, gives
    // 2000.
    static constexpr ValueBand BANDS[] = {{2999, 2000},   {4999, 4000},   {6999, 6000},   {8999, 8000},
                                          {10999, 10000}, {12999, 12000}, {14999, 14000}, {16999, 16000},
                                          {26999, 18000}, {46999, 36000}};
    return lf_lookUp(BANDS, ft, 48000);
}

float gf_maxFitInt2Float(int maxFit)
{
    // Below 10 every step of MAX_FIT is half an hour; above, the bands widen.
    if (maxFit <= 0) {
        return 0.5f;
    }
    if (maxFit <= 9) {
        // Step 0 is 0.5 hours, so step 9 is (9 + 1) * 0.5 = 5.0.
        return static_cast<float>(maxFit + 1) * 0.5f;
    }
    struct HoursBand {
        int upTo;
        float hours;
    };
    static constexpr HoursBand BANDS[] = {{11, 6.0f},  {13, 7.0f},  {15, 8.0f},  {17, 9.0f},  {19, 10.0f},
                                          {21, 11.0f}, {25, 12.0f}, {31, 15.0f}, {37, 18.0f}, {43, 21.0f}};
    for (const HoursBand& band : BANDS) {
        if (maxFit <= band.upTo) {
            return band.hours;
        }
    }
    return 24.0f;
}

// Inverse of gf_maxFitInt2Float for the hours it returns: 15.0 makes 30 halves, step 29, which the
// band up to 31 turns back into 15.0.
int gf_maxFitFloat2Int(float hours)
{
    const double halves = 2.0 * static_cast<double>(hours);
    // Also catches NaN, which no comparison lets through.
    if (!(halves >= 1.0)) {
        return 0;
    }
    // Capping before the rounding also keeps infinity and huge values away from the integer
    // conversion.
    if (halves >= 48.0) {
        return 47;
    }
    return static_cast<int>(std::lround(halves)) - 1;
}

int gf_countToChoice(int count)
{
    // A negative count gets the top choice, the same as a count above 299.
    if (count < 0) {
        return 500;
    }
    static constexpr ValueBand BANDS[] = {{0, 0}, {17, 10}, {37, 25}, {62, 50}, {87, 75}, {299, 100}};
    return lf_lookUp(BANDS, count, 500);
}

int gf_airportRangeToChoice(int nm)
{
    // 26 still gives 25, 27 gives 30, and zero or less falls into the first row.
    static constexpr ValueBand BANDS[] = {{7, 5}, {12, 10}, {17, 15}, {22, 20}, {26, 25}};
    return lf_lookUp(BANDS, nm, 30);
}
