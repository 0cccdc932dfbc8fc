// The values the ticket cards are made of: the discount card's number and fields from its bytes,
// the site's key files, and the intake module's port name.
#include <gtest/gtest.h>

#include "station/command_tables.h"
#include "support/station_fixture.h"
#include "tickets/tickets.h"

namespace ps::test {
namespace {

TEST(TicketValues, DiscountCardNumberAndFieldsFromTheirBytes) {
    EXPECT_EQ(DiscountCardNo({0x0A, 0x1B, 0x2C, 0x3D}), "0A1B2C3D");
    EXPECT_EQ(DiscountCardNo({0x00, 0xFF, 0x05, 0xA0}), "00FF05A0");
    struct Case {
        std::array<uint8_t, 4> bytes;
        int64_t value;
    };
    const Case cases[] = {
        {{0x39, 0x30, 0x00, 0x00}, 12345},
        {{0x03, 0x00, 0x00, 0x00}, 3},
        {{0xFF, 0x7F, 0x00, 0x00}, 32767},
        {{0x00, 0x80, 0x00, 0x00}, 32768},  // beyond what the card's 16-bit fields hold
        {{0x00, 0x00, 0x00, 0x80}, -2147483648LL},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(LittleEndianField(c.bytes.data()), c.value);
}

TEST(TicketValues, SectorKeysAreTwelveHexDigits) {
    EXPECT_EQ(SectorKeyHex("a0a1a2a3a4a5"), "A0A1A2A3A4A5");
    EXPECT_EQ(SectorKeyHex("B0 B1 B2 B3 B4 B5\r"), "B0B1B2B3B4B5");
    for (const char* bad : {"", "A0A1A2A3A4", "A0A1A2A3A4A5A6", "G0A1A2A3A4A5", "A0-A1A2A3A4A5"})
        EXPECT_FALSE(SectorKeyHex(bad)) << bad;
}

TEST(TicketValues, IntakeModulePortName) {
    const std::pair<int, std::string> cases[] = {{1, "com1"}, {29, "com29"}, {30, ""}, {0, ""}};
    for (const auto& [port, name] : cases) {
        SimStation s;
        s->settings().gEwtk3000Com = static_cast<uint8_t>(port);
        s->tickets().SetEwtk3000PortName();
        EXPECT_EQ(s->tickets().mEwtk3000Port, name) << port;
    }
}

}  // namespace
}  // namespace ps::test
