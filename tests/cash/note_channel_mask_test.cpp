// The note channel mask: the notes the framed validator may take for an amount due.
#include <gtest/gtest.h>

#include <ostream>

#include "cash/cash.h"
#include "support/case_name.h"
#include "support/station_fixture.h"

namespace ps::test {
namespace {

// Each case sets the settings' six flags and the hardware test count, asks for the mask for due,
// and expects the same mask back from billChannelMask() afterwards.
struct MaskCase {
    std::array<bool, 6> params;
    int16_t hardwareTestCount;
    int16_t due;
    uint8_t mask;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << "due " << c.due << " test " << c.hardwareTestCount << " mask " << int(c.mask);
}

class NoteChannelMask : public ::testing::TestWithParam<MaskCase> {};

// SimStation is fresh per case, so no earlier case's mask leaks into billChannelMask().
TEST_P(NoteChannelMask, OpensTheChannelsTheAmountAllows) {
    SimStation s;
    s->settings().gCUN_Param = GetParam().params;
    s->state().gCheckCoinHDCount = GetParam().hardwareTestCount;
    EXPECT_EQ(s->cash().BillChannelMaskForAmount(GetParam().due), GetParam().mask);
    EXPECT_EQ(s->cash().billChannelMask(), GetParam().mask);
}

// With kSmart the mask widens as due crosses 1, 100, 400, 900 and 1900 (0x01 up to 0x1F); a due of
// 0 or less opens nothing.
constexpr std::array<bool, 6> kSmart = {true, false, false, false, false, false};
constexpr std::array<bool, 6> kDefaults = {false, true, false, false, false, false};
// Flags 1..5 map to bits 0..4, so these give 0x15; with a due of 450 that is cut to 0x05.
constexpr std::array<bool, 6> kChannels135 = {false, true, false, true, false, true};

INSTANTIATE_TEST_SUITE_P(
    Amounts, NoteChannelMask,
    ::testing::Values(MaskCase{kSmart, 0, 0, 0x00}, MaskCase{kSmart, 0, 1, 0x01},
                      MaskCase{kSmart, 0, 99, 0x01}, MaskCase{kSmart, 0, 100, 0x03},
                      MaskCase{kSmart, 0, 399, 0x03}, MaskCase{kSmart, 0, 400, 0x07},
                      MaskCase{kSmart, 0, 900, 0x0F}, MaskCase{kSmart, 0, 1899, 0x0F},
                      MaskCase{kSmart, 0, 1900, 0x1F}, MaskCase{kSmart, 0, -5, 0x00},
                      MaskCase{kSmart, 11, 0, 0x1F}, MaskCase{kSmart, 10, 0, 0x00},
                      MaskCase{kDefaults, 0, 1, 0x01}, MaskCase{kDefaults, 0, 5000, 0x01},
                      MaskCase{kDefaults, 0, 0, 0x00}, MaskCase{kChannels135, 15, 0, 0x15},
                      MaskCase{kChannels135, 0, 450, 0x05}),
    [](const auto& info) {
        const MaskCase& c = info.param;
        const std::string params = c.params == kSmart      ? "smart"
                                   : c.params == kDefaults ? "defaults"
                                                           : "channels135";
        // Three kSmart cases share due 0 and differ only in the test count, so the count keeps the
        // names unique.
        return params + "_due_" + CaseName(std::to_string(c.due)) + "_test_" +
               std::to_string(c.hardwareTestCount);
    });

// Flags {T,F,T,F,T,T}: flags 1..5 are F,T,F,T,T, giving bits 1, 3 and 4, which is 0x1A.
TEST(NoteChannelMask, FromTheSettingsAlone) {
    SimStation s;
    s->settings().gCUN_Param = {true, false, true, false, true, true};
    EXPECT_EQ(s->cash().BillChannelMask(), 0x1A);
}

}  // namespace
}  // namespace ps::test
