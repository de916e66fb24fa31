#include "tests/traffic/support/fakeReferenceData.h"

#include "refdata/dbase.h"
#include "refdata/dbaseQueries.h"

namespace fakeReferenceData {

void install()
{
    gf_clearDbaseForTest();
    g_knownTypes = {"A320", "A20N", "B77W", "CL60", "F16", "R44", "C172"};
    g_largeTypes = {"A320", "A20N"};
    g_heavyTypes = {"B77W"};
    g_buzjetTypes = {"CL60"};
    g_highPerfTypes = {"F16"};
    g_rotorcraftTypes = {"R44"};
    g_halfSpansNm = {{"A320", A320_HALF_SPAN_NM}, {"B77W", B77W_HALF_SPAN_NM}};
    g_categoryHalfSpansNm = {LIGHT_HALF_SPAN_NM, 0.007, 0.0095, 0.017, 0.005, 0.0055};
    g_registrations = {
        {"D-AIZZ", DbaseRecord{"DLH", "A320", "DLH", false}},
        {"HB-JNA", DbaseRecord{"SWR", "B77W", "EDW", false}},
        {"N123AB", DbaseRecord{"", "C172", "", false}},
        {"HB-ZZZ", DbaseRecord{"SWR", "", "SWR", false}},
    };
}

void clear()
{
    gf_clearDbaseForTest();
}

} // namespace fakeReferenceData
