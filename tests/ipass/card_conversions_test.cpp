// The card readers' conversions: little-endian fields, binary strings and Unix seconds.
#include "ipass/card_conversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace ps {
namespace {

// The station's own zone: UTC+8 without summer time, whatever the test machine says.
class TaipeiTime {
  public:
    // Saves any existing TZ value first so the destructor can put it back. POSIX "CST-8" means
    // eight hours ahead of UTC, since POSIX writes the offset with the opposite sign. tzset()
    // makes the C library reread TZ before any conversion runs.
    TaipeiTime() {
        if (const char* tz = std::getenv("TZ")) old_ = tz, hadOld_ = true;
        ::setenv("TZ", "CST-8", 1);
        ::tzset();
    }
    // Restores the saved zone, or removes TZ if none was set, then calls tzset() again so later
    // tests see the machine's zone.
    ~TaipeiTime() {
        if (hadOld_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::string old_;
    // Tells "TZ was unset" apart from "TZ was set to an empty text", so the destructor unsets only
    // in the first case.
    bool hadOld_ = false;
};

// Each expected text is two hex digits per byte, low byte first where the name says LE. For
// example, 10000 is 0x2710, giving "1027". -1 keeps its low 16 bits as "FFFF". ToBinary8 pads to
// eight digits but does not cut longer values: 300 keeps all nine. BinaryToHex keeps only the low
// byte: nine ones are 0x1FF, giving "FF".
TEST(CardConversions, TextCases) {
    struct Case {
        const char* what;
        std::function<std::string()> got;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"IntToHexLE2 10000", [] { return IntToHexLE2(10000); }, "1027"},
        {"IntToHexLE2 -1", [] { return IntToHexLE2(-1); }, "FFFF"},
        {"IntToHexLE2 0", [] { return IntToHexLE2(0); }, "0000"},
        {"LongToHexLE3 10000", [] { return LongToHexLE3(10000); }, "102700"},
        {"SwapHexLE4", [] { return SwapHexLE4("61C50D80"); }, "800DC561"},
        {"SwapHexLE4 short text", [] { return SwapHexLE4("ABCD"); }, "CDAB"},
        {"ToBinary8 5", [] { return ToBinary8(5); }, "00000101"},
        {"ToBinary8 0", [] { return ToBinary8(0); }, "00000000"},
        {"ToBinary8 negative", [] { return ToBinary8(-3); }, "00000000"},
        {"ToBinary8 300 keeps nine digits", [] { return ToBinary8(300); }, "100101100"},
        {"ToBinary16 5", [] { return ToBinary16(5); }, "0000000000000101"},
        {"BinaryToHex 00001010", [] { return BinaryToHex("00001010").value_or("fail"); }, "0A"},
        {"BinaryToHex drops high bits", [] { return BinaryToHex("111111111").value_or("fail"); },
         "FF"},
        {"BinaryToHex empty", [] { return BinaryToHex("").value_or("fail"); }, "00"},
        {"BinaryToHex not digits", [] { return BinaryToHex("10a1").value_or("fail"); }, "fail"},
    };
    // Each case's call runs here, inside the loop, so a mismatch is reported with that case's
    // label.
    for (const auto& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

// HexLE4ToValue reverses the byte order before parsing. "ZZ270000" becomes "000027ZZ", which
// parses as 0x27 up to the first Z. HexToUnsigned keeps the last eight digits: "123456789" becomes
// 0x23456789 = 591751049. A letter beyond F makes the whole result 0, not a prefix value.
TEST(CardConversions, NumberCases) {
    struct Case {
        const char* what;
        std::function<int64_t()> got;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {"HexLE4ToValue all F is unsigned", [] { return HexLE4ToValue("FFFFFFFF"); }, 4294967295},
        {"HexLE4ToValue 10000", [] { return HexLE4ToValue("10270000"); }, 10000},
        {"HexLE4ToValue stops at a non-hex digit", [] { return HexLE4ToValue("ZZ270000"); }, 0x27},
        {"HexLE4ToValue empty", [] { return HexLE4ToValue(""); }, 0},
        {"HexLE2ToInt 10000", [] { return HexLE2ToInt("1027"); }, 10000},
        {"HexLE2ToInt high values stay positive", [] { return HexLE2ToInt("FFFF"); }, 65535},
        {"HexLE3ToLong 10000", [] { return HexLE3ToLong("102700"); }, 10000},
        {"HexLE3ToLong FFFFFF", [] { return HexLE3ToLong("FFFFFF"); }, 16777215},
        {"BinaryToInt seven ones", [] { return BinaryToInt("1111111").value_or(-1); }, 127},
        {"BinaryToInt overflow fails",
         [] { return BinaryToInt(std::string(40, '1')).value_or(-1); }, -1},
        {"BinaryToInt blank fails", [] { return BinaryToInt("1 1").value_or(-1); }, -1},
        {"HexToUnsigned &H prefix", [] { return HexToUnsigned("&HFFFFFFFF"); }, 4294967295},
        {"HexToUnsigned &h prefix", [] { return HexToUnsigned("&hffffffff"); }, 4294967295},
        {"HexToUnsigned cuts to 8 digits", [] { return HexToUnsigned("123456789"); }, 591751049},
        {"HexToUnsigned empty", [] { return HexToUnsigned(""); }, 0},
        {"HexToUnsigned letter beyond F", [] { return HexToUnsigned("12G4"); }, 0},
        {"HexToUnsigned short", [] { return HexToUnsigned("1F"); }, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

// The bias is UTC minus local time in minutes, so UTC+8 gives -480. At 2^31 seconds, only whole
// minutes are kept: 2147483648 / 60 = 35,791,394 minutes = 2147483640 s. That is 03:14:00 UTC,
// which is 11:14:00 local. One second less converts exactly, to 11:14:07.
TEST(CardConversions, UnixTimeAgainstTheStationsZone) {
    TaipeiTime zone;
    EXPECT_EQ(TimeZoneBiasMinutes(), -480);
    EXPECT_EQ(UnixTimeToDate(0), (DateTime{1970, 1, 1, 8, 0, 0}));
    // Beyond 32-bit seconds only whole minutes: 35,791,394 minutes.
    EXPECT_EQ(UnixTimeToDate(2147483648.0), (DateTime{2038, 1, 19, 11, 14, 0}));
    EXPECT_EQ(UnixTimeToDate(2147483647.0), (DateTime{2038, 1, 19, 11, 14, 7}));

    // 08:00 local on 2021-12-24 is midnight UTC, which is 1640304000 seconds, or 0x61C50D80.
    const auto t = DateToUnixTime(DateTime{2021, 12, 24, 8, 0, 0});
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, 1640304000);
    char hex[16];
    // The eight upper-case hex digits, byte-swapped, give the little-endian form a card field
    // holds.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(*t));
    EXPECT_EQ(SwapHexLE4(hex), "800DC561");
    // Round trip, and the last second that fits.
    EXPECT_EQ(UnixTimeToDate(*t), (DateTime{2021, 12, 24, 8, 0, 0}));
    EXPECT_TRUE(DateToUnixTime(DateTime{2038, 1, 19, 11, 14, 7}));
    // One second later is 2^31, which no longer fits a signed 32-bit count, so no value is
    // returned.
    EXPECT_FALSE(DateToUnixTime(DateTime{2038, 1, 19, 11, 14, 8}));
}

}  // namespace
}  // namespace ps
