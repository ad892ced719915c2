/*
 * Checks the fixed-capacity string: its size in memory, cutting on assignment and append, access
 * by position, and assignment from its own text.
 */
#include "formats/counted_string.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(CountedString, AssignCutsToCapacityAndAppendsWhatFits) {
    static_assert(std::is_trivially_copyable_v<counted_string<3>>);
    static_assert(sizeof(counted_string<79>) == 80);
    counted_string<3> code = "80123";
    EXPECT_EQ(code.view(), "801");
    code = "1";
    // Only two more characters fit behind the "1", so "45" is dropped.
    code += "2345";
    EXPECT_EQ(code.view(), "123");
    counted_string<80> line = code;
    EXPECT_EQ(line, "123");
    EXPECT_EQ(line.at(1), '1');
    EXPECT_EQ(line.at(4), '\0');

    counted_string<20> shifted = "  LIST NS";  // a text assigned a piece of itself
    shifted = shifted.view().substr(2);
    EXPECT_EQ(shifted, "LIST NS");
    shifted.append(shifted.view().substr(0, 4));
    EXPECT_EQ(shifted, "LIST NSLIST");
}
