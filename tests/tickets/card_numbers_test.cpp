// Card numbers from the code reader and the Mifare tap reader.
#include "tickets/card_numbers.h"

#include <gtest/gtest.h>

namespace ps {
namespace {

TEST(CardNumbers, NormalisedForBothReaders) {
    const std::string digits25 = "1234567890123456789012345";
    struct Case {
        std::string input;
        std::string filtered;  // FilterCardNo
        std::string mifare;    // FormatMifareCardNo
        std::string upDown;    // FormatMifareCardNo with EnUpDownFunction
    };
    const Case cases[] = {
        {"12AB34CD\r\n", "12AB34CD", "12AB34CD", "CD34AB12"},
        {"00A1B2C3D4", "00A1B2C3D4", "A1B2C3D4", "D4C3B2A1"},
        {"01060000A1B2C3D4", "01060000A1B2C3D4", "A1B2C3D400", "D4C3B2A1"},
        {digits25, digits25.substr(5), digits25, "78563412"},
        // Nothing but noise.
        {"", "", "", ""},
        {" -\r\n車位", "", "", ""},
        // The marker anywhere; characters 9 to 16 counted from the start all the same.
        {"XY01060000ABCDEF", "XY01060000ABCDEF", "ABCDEF00", "00EFCDAB"},
        // "00" only shortens a text of exactly 10 characters.
        {"00A1B2C3D", "00A1B2C3D", "00A1B2C3D", "C3B2A100"},
        {"00A1B2C3D4E", "00A1B2C3D4E", "00A1B2C3D4E", "C3B2A100"},
        // Shorter than 8: only the pairs that exist.
        {"ABC", "ABC", "ABC", "CAB"},
        {"ab-12 34", "ab1234", "ab1234", "3412ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FilterCardNo(c.input), c.filtered);
        EXPECT_EQ(FormatMifareCardNo(c.input, false), c.mifare);
        EXPECT_EQ(FormatMifareCardNo(c.input, true), c.upDown);
    }
    // Longer than 50: the last 50.
    const std::string long60(60, '7');
    EXPECT_EQ(FormatMifareCardNo(long60 + "A", false), std::string(49, '7') + "A");
}

}  // namespace
}  // namespace ps
