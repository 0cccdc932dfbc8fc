// Keys of the window system (Qt's key numbers) to the station's virtual-key codes.
#include "platform/virtual_keys.h"

#include <gtest/gtest.h>

namespace ps {
namespace {

constexpr int kKeyEscape = 0x01000000, kKeyReturn = 0x01000004, kKeyEnter = 0x01000005;
constexpr int kKeyF1 = 0x01000030, kKeyF12 = 0x0100003b, kKeyHome = 0x01000010;

// Each case pairs a Qt key and keypad flag with the expected code; the flag alone changes the
// result, as '0' gives 48 from the top row but 96 from the keypad, and an unlisted key gives 0.
TEST(VirtualKeys, KeypadAndTopRowAreTold) {
    struct Case {
        const char* what;
        int qtKey;
        bool keypad;
        int16_t vk;
    };
    const Case cases[] = {
        {"top-row 0", '0', false, 48},
        {"top-row 9", '9', false, 57},
        {"keypad 0", '0', true, 96},
        {"keypad 9", '9', true, 105},
        {"main minus", '-', false, 189},
        {"keypad minus", '-', true, 109},
        {"keypad plus", '+', true, 107},
        {"main plus (shifted =)", '+', false, 187},
        {"keypad *", '*', true, 106},
        {"keypad /", '/', true, 111},
        {"keypad .", '.', true, 110},
        {"Return", kKeyReturn, false, 13},
        {"keypad Enter", kKeyEnter, true, 13},
        {"Esc", kKeyEscape, false, 27},
        {"F1", kKeyF1, false, 112},
        {"F12", kKeyF12, false, 123},
        {"A", 'A', false, 65},
        {"Z", 'Z', false, 90},
        {"shifted 1 (!)", '!', false, 49},
        {"keypad Home with NumLock off", kKeyHome, true, 36},
        {"a key the table does not know", 0x01000100, false, 0},
    };
    // Streaming the case's label names the failing row in the test output.
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromQtKey(c.qtKey, c.keypad), c.vk) << c.what;
}

TEST(VirtualKeys, EveryRowIsReachableAndNoKeyIsListedTwice) {
    for (const auto& row : kVirtualKeys) {
        // Each table row, looked up by its own key and keypad flag, must give back its own code.
        EXPECT_EQ(VirtualKeyFromQtKey(row.qtKey, row.keypad), row.vk) << std::hex << row.qtKey;
        // This counts every row with this row's key and keypad flag, the row itself included, so 1
        // means no other row shares that pair.
        int same = 0;
        for (const auto& other : kVirtualKeys)
            same += other.qtKey == row.qtKey && other.keypad == row.keypad;
        EXPECT_EQ(same, 1) << std::hex << row.qtKey;
    }
}

}  // namespace
}  // namespace ps
