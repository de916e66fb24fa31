/*
 * Compares liveries through tuples of references, so no text is copied and the first differing
 * field decides.
 */
#include "liveries/livery.h"

#include <tuple>

bool gf_sameLivery(const Livery& a, const Livery& b)
{
    return std::tie(a.title, a.airl, a.type, a.atcid, a.cargo) == std::tie(b.title, b.airl, b.type, b.atcid, b.cargo);
}

bool gf_liveryLess(const Livery& a, const Livery& b)
{
    return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
}
