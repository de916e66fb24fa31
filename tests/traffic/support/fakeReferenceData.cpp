/*
 * Fills the small in-memory reference database that the engine tests look aircraft types and
 * registrations up in, and extends it on request.
 */
#include "tests/traffic/support/fakeReferenceData.h"

namespace fakeReferenceData {

ReferenceData make()
{
    ReferenceData data;
    data.knownTypes = {"A320", "A20N", "B77W", "CL60", "F16", "R44", "C172"};
    data.largeTypes = {"A320", "A20N"};
    data.heavyTypes = {"B77W"};
    data.buzjetTypes = {"CL60"};
    data.highPerfTypes = {"F16"};
    data.rotorcraftTypes = {"R44"};
    data.halfSpansNm = {{"A320", A320_HALF_SPAN_NM}, {"B77W", B77W_HALF_SPAN_NM}};
    // The first entry is the light category's average, which stands for types without a half span
    // of their own.
    data.categoryHalfSpansNm = {LIGHT_HALF_SPAN_NM, 0.007, 0.0095, 0.017, 0.005, 0.0055};
    data.registrations = {
        {"D-AIZZ", DbaseRecord{"DLH", "A320", "DLH", false}},
        {"HB-JNA", DbaseRecord{"SWR", "B77W", "EDW", false}},
        {"N123AB", DbaseRecord{"", "C172", "", false}},
        {"HB-ZZZ", DbaseRecord{"SWR", "", "SWR", false}},
    };
    data.dbaseRead = true;
    return data;
}

void addZurichTypes(ReferenceData& data)
{
    // Each type goes into both the known set and its size set; left out of the size sets it would
    // look like C172, known but without a category.
    for (const char* type : {"A319", "A321", "B738", "E195"}) {
        data.knownTypes.insert(type);
        data.largeTypes.insert(type);
    }
    for (const char* type : {"A333", "A343", "B789"}) {
        data.knownTypes.insert(type);
        data.heavyTypes.insert(type);
    }
}

} // namespace fakeReferenceData
