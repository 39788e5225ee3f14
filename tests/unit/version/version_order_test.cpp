// Tests of version components and the version order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "version/version_order.hpp"

using namespace tavlo::version;

// A part counts only up to its first non-digit, so "12abc34.5" gives 12 and 5, while "v2", "-1"
// and an empty part give 0.
TEST(VersionComponents, ReadsLeadingDigitsOfEveryPart) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> components;
    };
    // The largest 64-bit value is kept and one more gives 0, which wraparound would give too; the
    // row of twenty nines tells the two apart, since wrapping would leave it nonzero.
    const Case cases[] = {
        {"1.5.0", {1, 5, 0}},
        {"", {0}},
        {"1..3", {1, 0, 3}},
        {"1.5.0-beta", {1, 5, 0}},
        {"v2.0", {0, 0}},
        {"007.010", {7, 10}},
        {"18446744073709551615", {18446744073709551615ull}},
        {"18446744073709551616", {0}},
        {std::string(20, '9') + ".1", {0, 1}},
        {"1.", {1, 0}},
        {".", {0, 0}},
        {"12abc34.5", {12, 5}},
        {"-1.+2", {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_components(c.text), c.components) << c.text;
}

TEST(VersionOrder, ComparesPositionByPositionWithMissingAsZero) {
    struct Case {
        const char* a;
        const char* b;
        bool lower;
    };
    // "1.9" against "1.10" fails if parts are compared as text. An overflowing part counts as 0,
    // so "99999999999999999999.1" against "0.2" is decided by 1 < 2.
    const Case cases[] = {
        {"1.4.2", "1.5.0", true},
        {"1.5.0", "1.5.0", false},
        {"1.6", "1.5.0", false},
        {"1.5", "1.5.0", false},
        {"1.5.0", "1.5", false},
        {"1.5.0-beta", "1.5.0", false},
        {"1.9", "1.10", true},
        {"1.10", "1.9", false},
        {"2.0", "10", true},
        {"", "1.5.0", true},
        {"", "0.0", false},
        {"v2.0", "0.1", true},
        {"99999999999999999999.1", "0.2", true},
        {"1.5.0.1", "1.5", false},
        {"1.5", "1.5.0.1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_is_lower(c.a, c.b), c.lower) << c.a << " < " << c.b;
}
