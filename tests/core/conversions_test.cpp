/*
 * Checks the conversion helpers against fixed inputs: checksums over hex text or frame bytes, the
 * hex-to-binary-to-decimal chain, bit strings, zero padding, hex second counts to and from dates,
 * UTF-8 conversion and the leading-number reader Val. One table drives the plain cases. Val and
 * the date helpers get tests of their own that compare against strtod or round-trip their results.
 */
#include "core/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ps {
namespace {

// One table row: got holds the call until the loop runs it, and its result is compared with want
// and labelled by what.
struct Case {
    const char* what;
    std::function<std::string()> got;
    std::string want;
};

// The Schecksum rows expect the text cut into two-digit hex pieces that are summed, with only the
// low byte kept and no leading zero: 000E000F is 00+0E+00+0F = 1D, FFFF is FF+FF = 1FE kept as FE,
// and in 1Z01 the piece 1Z counts as 1, so the sum is 2.
TEST(Conversions, KnownValues) {
    // The bit-string rows expect TenToTwo to write the highest bit first, and FullTwo to keep the
    // last eight digits, reversed and padded on the right: 6 gives 110 and then 01100000, and 128
    // gives 00000001.
    const std::vector<Case> cases = {
        {"Schecksum 000E000F", [] { return Schecksum("000E000F"); }, "1D"},
        {"Schecksum 000F000F", [] { return Schecksum("000F000F"); }, "1E"},
        {"Schecksum one digit", [] { return Schecksum("0000000F"); }, "F"},
        {"Schecksum keeps low byte", [] { return Schecksum("FFFF"); }, "FE"},
        {"Schecksum empty", [] { return Schecksum(""); }, "0"},
        {"Schecksum piece 1Z is 1", [] { return Schecksum("1Z01"); }, "2"},
        {"XorChecksumHex empty", [] { return XorChecksumHex(""); }, "00"},
        {"XorChecksumHex 01", [] { return XorChecksumHex("01"); }, "01"},
        {"XorChecksumHex 0102", [] { return XorChecksumHex("0102"); }, "03"},
        {"XorChecksumHex FF0F", [] { return XorChecksumHex("FF0F"); }, "F0"},
        {"XorChecksumHex lower case", [] { return XorChecksumHex("ff0f"); }, "F0"},
        {"XorChecksumBytes covers length..data",
         [] { return XorChecksumBytes(std::string("\x02\x08\x10\x00\x00\x00\x03\x55", 8)); }, "18"},
        {"XorChecksumBytes short frame",
         [] { return XorChecksumBytes(std::string("\x02\x08\x03", 3)); }, "00"},
        {"H2B 1A", [] { return H2B("1A"); }, "00011010"},
        {"H2B lower case refused", [] { return H2B("1a"); }, "XXXX"},
        {"H2B empty", [] { return H2B(""); }, ""},
        {"B2D zeros", [] { return B2D("00000000"); }, "0"},
        {"B2D 255", [] { return B2D("11111111"); }, "255"},
        {"B2D 101", [] { return B2D("101"); }, "5"},
        {"B2D not binary", [] { return B2D("12"); }, "X"},
        {"B2D empty", [] { return B2D(""); }, "0"},
        {"B2D of H2B failure", [] { return B2D("XXXX"); }, "0"},
        {"FullTwo TenToTwo 1", [] { return FullTwo(TenToTwo(1)); }, "10000000"},
        {"FullTwo TenToTwo 128", [] { return FullTwo(TenToTwo(128)); }, "00000001"},
        {"FullTwo TenToTwo 6", [] { return FullTwo(TenToTwo(6)); }, "01100000"},
        {"FullTwo cuts to last 8", [] { return FullTwo("1100000000"); }, "00000000"},
        {"TenToTwo 0", [] { return TenToTwo(0); }, "0"},
        {"TenToTwo 6", [] { return TenToTwo(6); }, "110"},
        {"FillZero pads", [] { return FillZero("7", 2); }, "07"},
        {"FillZero trims blanks", [] { return FillZero(" 2021", 4); }, "2021"},
        {"FillZero keeps the last digits", [] { return FillZero("12345", 4); }, "2345"},
        {"FillZero 123 with 2", [] { return FillZero("123", 2); }, "23"},
        {"UnixDateTimeToDateShift", [] { return UnixDateTimeToDateShift("58CBC561"); },
         "20211224133000"},
        {"DateToUnixDateTimeShift",
         [] {
             return DateToUnixDateTimeShift(DateTime{2021, 12, 24, 13, 30, 0, 0});
         },
         "58CBC561"},
        {"Utf8ToString UTF-8", [] { return Utf8ToString("\xE7\xB9\xB3\xE8\xB2\xBB", 65001); },
         "繳費"},
        {"Utf8ToString invalid byte kept apart",
         [] {
             // The lone 0xFF byte is expected to come out as the UTF-8 replacement character EF BF
             // BD, with A and B kept on either side.
             return Utf8ToString(
                 "A\xFF"
                 "B",
                 65001);
         },
         "A\xEF\xBF\xBD"
         "B"},
        {"BytesToHex", [] { return BytesToHex(std::string("\x02\x1f\xff", 3)); }, "021FFF"},
        {"Val leading number", [] { return NumberText(Val("007")); }, "7"},
        {"Val fraction", [] { return NumberText(Val("2.5")); }, "2.5"},
        {"Val no number", [] { return NumberText(Val("abc")); }, "0"},
        {"Val stops at text", [] { return NumberText(Val(" 12ab")); }, "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

// Whole numbers are read without the decimal parser; every text gives what the parser gives
// for its sign, digits and point, the sign of a zero included.
TEST(Conversions, ValReadsWholeNumbersAsTheDecimalParserDoes) {
    // Each text is paired with what strtod must read from it: the digits in -12 34x run across the
    // blank to give -1234, and a lone sign or empty text gives 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "0"},
        {"-0", "-0"},
        {"+7", "+7"},
        {" -12 34x", "-1234"},
        {"50元", "50"},
        {"999999999999999999", "999999999999999999"},
        {"9007199254740993", "9007199254740993"},
        {"1234567890123456789", "1234567890123456789"},
        {"-5.", "-5."},
        {"3.25", "3.25"},
        {"-", "0"},
        {"", "0"}};
    for (const auto& [text, parsed] : cases) {
        const double want = std::strtod(parsed.c_str(), nullptr);
        const double got = Val(text);
        EXPECT_EQ(got, want) << text;
        // EXPECT_EQ treats -0 and 0 as equal, so the sign is compared on its own for the -0 row.
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << text;
    }
}

TEST(Conversions, FromUnixTimeShiftGivesLocalValueWithoutOffset) {
    EXPECT_EQ(FromUnixTimeShift("58CBC561"), (DateTime{2021, 12, 24, 13, 30, 0, 0}));
}

TEST(Conversions, SecondCountsRoundTripToTheSecond) {
    const DateTime samples[] = {{1978, 7, 4, 21, 24, 16, 0},
                                {2000, 2, 29, 0, 0, 1, 0},
                                {2021, 12, 24, 13, 30, 0, 0},
                                {2038, 1, 19, 3, 14, 7, 0}};
    for (const auto& d : samples) {
        const std::string le = DateToUnixDateTimeShift(d);
        // The size is asserted first, so a text of the wrong length is never decoded into a
        // second, misleading failure.
        ASSERT_EQ(le.size(), 8u) << d.format("yyyyMMddHHmmss");
        // The formatted texts are compared rather than DateTime values, so only the fields from
        // year through second are checked.
        EXPECT_EQ(UnixDateTimeToDateShift(le), d.format("yyyyMMddHHmmss"));
    }
}

}  // namespace
}  // namespace ps
