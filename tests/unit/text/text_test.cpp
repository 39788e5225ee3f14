// Tests of Unicode trimming, UTF-8 validation and lossy decoding, and UTF-16 conversion.
#include <gtest/gtest.h>

#include "text/ascii.hpp"
#include "text/unicode_space.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"

using namespace tavlo::text;

// Checks the text helpers against hand-written byte sequences, so the expected results do not
// depend on the source file's encoding. Strict conversions report bad input through an empty or
// false result, while the lossy ones put U+FFFD (EF BF BD) in its place. The ASCII helpers are
// held to leave bytes outside A to Z alone.
TEST(UnicodeSpace, TrimsEveryWhiteSpaceCodePointAtBothEnds) {
    EXPECT_EQ(
        trim(" \t\n\v\f\r x y \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
             "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"),
        "x y");
    // U+200B ZERO WIDTH SPACE is not White_Space.
    EXPECT_EQ(trim("\xE2\x80\x8B"
                   "a"),
              "\xE2\x80\x8B"
              "a");
    EXPECT_TRUE(is_blank(" \xE3\x80\x80 "));
    EXPECT_FALSE(is_blank(" . "));
    // Invalid bytes are never trimmed away.
    EXPECT_EQ(trim(" \xFF "), "\xFF");
}

TEST(Utf8, ValidatesAndReplacesMaximalInvalidSubsequences) {
    EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));     // overlong
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));     // truncated
    // E2 82 is the start of a three-byte sequence, so the pair becomes one U+FFFD and the z after
    // it survives. FF and FE can start nothing, so each gets its own.
    EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16, DecodesStrictlyAndEncodes) {
    EXPECT_EQ(utf16_to_utf8(u"ab\u00e9"), "ab\xC3\xA9");
    // 0x10000 + (0x3C << 10) + 0x3B5 gives U+1F3B5, four bytes in UTF-8.
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83C, 0xDFB5}), "\xF0\x9F\x8E\xB5");
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xD83C}));
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xDFB5, 0x41}));
    // The explicit length keeps the zero bytes; without it the string would end after the A.
    EXPECT_EQ(utf8_to_utf16le_bytes("A\xC3\xA9"), std::string("A\0\xE9\0", 4));
}

TEST(Utf16, LossyDecodingReplacesOnlyUnpairedSurrogates) {
    EXPECT_EQ(utf16_to_utf8_lossy(std::u16string{0x41, 0xD83C, 0xDFB5, 0xE9}), "A\xF0\x9F\x8E\xB5\xC3\xA9");
    // A lone high surrogate, one at the end, and a lone low one each become U+FFFD; the next unit stays.
    EXPECT_EQ(utf16_to_utf8_lossy(std::u16string{0xD83C, 0x41, 0xDFB5, 0xD83C}), "\xEF\xBF\xBD"
                                                                                 "A"
                                                                                 "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf16_to_utf8_lossy(u""), "");
}

TEST(Ascii, ChangesOnlyTheLettersAToZ) {
    // @ [ ` and { sit directly beside the two letter ranges, so a bound that is off by one shows
    // here.
    EXPECT_EQ(ascii_lower("Content-LENGTH \xC3\x89\xC9@[`{"), "content-length \xC3\x89\xC9@[`{");
    EXPECT_TRUE(equals_ignoring_ascii_case("Transfer-Encoding", "transfer-encoding"));
    // These bytes differ only in bit 0x20, as A and a do.
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC9", "\xE9"));
    EXPECT_FALSE(equals_ignoring_ascii_case("location", "locations"));
    EXPECT_TRUE(ends_with_ignoring_ascii_case("icon.SVG", ".svg"));
    EXPECT_FALSE(ends_with_ignoring_ascii_case("svg", ".svg"));
}
