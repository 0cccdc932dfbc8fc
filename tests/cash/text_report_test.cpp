// The text reports of coin acceptors and counting hoppers: the count in the third character,
// characters counted in the station's code page, and the coin acceptors' own form of a report.
#include "cash/text_report.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ps {
namespace {

struct DigitCase {
    std::string report;
    int digit;
};

void PrintTo(const DigitCase& c, std::ostream* os) {
    *os << "digit " << c.digit << " of " << c.report.size() << " bytes";
}

class ReportDigitOf : public ::testing::TestWithParam<DigitCase> {};

TEST_P(ReportDigitOf, ReadsTheThirdCharacter) {
    EXPECT_EQ(ReportDigit(GetParam().report), GetParam().digit);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportDigitOf,
                         ::testing::Values(DigitCase{"CA1\r", 1}, DigitCase{"CA9", 9},
                                           DigitCase{"CA0\r", 0}, DigitCase{"CA", -1},
                                           DigitCase{"", -1}, DigitCase{"CAx", -1},
                                           // A Big5 character counts once: A, 中, 5.
                                           DigitCase{"A\xA4\xA4"
                                                     "5",
                                                     5},
                                           // A lead byte with nothing after it stands alone.
                                           DigitCase{"A\xA4", -1},
                                           DigitCase{"\xA4\xA4\xA4\xA4"
                                                     "7",
                                                     7}));

struct FormCase {
    std::string report;
    bool coinReport;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << (c.coinReport ? "report" : "noise") << " of " << c.report.size() << " bytes";
}

class CoinReportFormOf : public ::testing::TestWithParam<FormCase> {};

// Only what the acceptor sends is a report: noise whose third byte happens to be a digit is not.
TEST_P(CoinReportFormOf, IsTheAcceptorsOwnForm) {
    EXPECT_EQ(IsCoinReportForm(GetParam().report), GetParam().coinReport);
}

INSTANTIATE_TEST_SUITE_P(Reports, CoinReportFormOf,
                         ::testing::Values(FormCase{"CA1\r", true}, FormCase{"CA9", true},
                                           FormCase{"CA0\r", true}, FormCase{"CA3\r\n", true},
                                           FormCase{"ca2\r", true}, FormCase{"CA", false},
                                           FormCase{"", false}, FormCase{"CAx\r", false},
                                           FormCase{"\x91\xF0"
                                                    "5\x13",
                                                    false},
                                           FormCase{std::string("C\0"
                                                                "5\r",
                                                                4),
                                                    false},
                                           FormCase{"CA1\rCA1\r", false}, FormCase{"CA12\r", false},
                                           FormCase{"CA1\r\x7F", false},
                                           FormCase{"Q#7" + std::string(61, 'x'), false},
                                           FormCase{"A\xA4\xA4"
                                                    "5",
                                                    false}));

TEST(NthCharacter, CountsDoubleByteCharactersOnce) {
    EXPECT_EQ(NthCharacter("AB\xA4\xA4"
                           "C",
                           3),
              "\xA4\xA4");
    EXPECT_EQ(NthCharacter("AB\xA4\xA4"
                           "C",
                           4),
              "C");
    EXPECT_EQ(NthCharacter("AB", 3), "");
}

}  // namespace
}  // namespace ps
