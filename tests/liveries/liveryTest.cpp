/*
 * Pins down when two liveries count as the same and how a list of them is ordered, both by plain
 * byte comparison, so upper and lower case differ.
 */
#include "liveries/livery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(Livery, SameLiveryComparesEveryFieldButTheFolder)
{
    const Livery base{"SWR", "A20N", "Airbus A320neo Swiss", "HB-JDA", 1, false};
    Livery other = base;
    other.folderIndex = 7;
    EXPECT_TRUE(gf_sameLivery(base, other));
    // Each variant changes one field and leaves the fifth, the folder index, at 1. The third
    // differs only in the case of one letter and still counts as another livery.
    for (Livery changed : {Livery{"DLH", "A20N", "Airbus A320neo Swiss", "HB-JDA", 1, false},
                           Livery{"SWR", "A320", "Airbus A320neo Swiss", "HB-JDA", 1, false},
                           Livery{"SWR", "A20N", "Airbus A320neo swiss", "HB-JDA", 1, false},
                           Livery{"SWR", "A20N", "Airbus A320neo Swiss", "", 1, false},
                           Livery{"SWR", "A20N", "Airbus A320neo Swiss", "HB-JDA", 1, true}}) {
        EXPECT_FALSE(gf_sameLivery(base, changed)) << changed.airl << " " << changed.type << " " << changed.title;
    }
    EXPECT_TRUE(Livery{}.empty());
    EXPECT_FALSE(base.empty());
}

TEST(Livery, ListsSortByAirlineTypeThenTitleByteWise)
{
    std::vector<Livery> list{{"SWR", "A20N", "b", "", 1, false},
                             {"DLH", "B748", "z", "", 1, false},
                             {"SWR", "A20N", "B", "", 1, false},
                             {"SWR", "A19N", "x", "", 1, false}};
    // The airline decides first, then the type, then the title: DLH leads although its title is z,
    // and A19N puts x before both A20N titles. Sorting by title alone would give B, b, x, z.
    std::sort(list.begin(), list.end(), gf_liveryLess);
    std::vector<std::string> titles;
    for (const Livery& l : list) {
        titles.push_back(l.title);
    }
    // Upper case sorts before lower case, byte for byte.
    EXPECT_EQ(titles, (std::vector<std::string>{"z", "x", "B", "b"}));
}
