// The text reports of coin acceptors and counting hoppers: the count in the third character,
// characters counted in the station's code page.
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
