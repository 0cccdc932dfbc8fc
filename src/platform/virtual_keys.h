// The keyboard's keys as the station's key handler knows them: Windows virtual-key codes. The
// window system reports keys by its own numbers (Qt's key numbers, taken here as plain ints so
// the table needs no Qt); one table turns them into virtual-key codes. The numeric keypad has
// codes of its own (digits 96-105, minus 109, plus 107), which the key handler tells apart from
// the top row (digits 48-57, minus 189).
#pragma once

#include <cstdint>

namespace ps {

struct VirtualKeyRow {
    int qtKey;    // Qt::Key number
    bool keypad;  // the key of the numeric keypad
    int16_t vk;   // Windows virtual-key code
};

namespace qtkey {
inline constexpr int kEscape = 0x01000000;
inline constexpr int kF1 = 0x01000030;
}  // namespace qtkey

// Keys of the main block with Shift give their shifted symbol; they map back to the key's code
// (a US layout), since the hook reports keys, not characters. The low-level hook reports the
// left and right Shift, Ctrl and Alt apart; the left code stands for both.
inline constexpr VirtualKeyRow kVirtualKeys[] = {
    // Top-row digits and their shifted symbols.
    {0x30, false, 48},
    {0x31, false, 49},
    {0x32, false, 50},
    {0x33, false, 51},
    {0x34, false, 52},
    {0x35, false, 53},
    {0x36, false, 54},
    {0x37, false, 55},
    {0x38, false, 56},
    {0x39, false, 57},
    {0x29, false, 48},
    {0x21, false, 49},
    {0x40, false, 50},
    {0x23, false, 51},
    {0x24, false, 52},
    {0x25, false, 53},
    {0x5e, false, 54},
    {0x26, false, 55},
    {0x2a, false, 56},
    {0x28, false, 57},
    // Keypad.
    {0x30, true, 96},
    {0x31, true, 97},
    {0x32, true, 98},
    {0x33, true, 99},
    {0x34, true, 100},
    {0x35, true, 101},
    {0x36, true, 102},
    {0x37, true, 103},
    {0x38, true, 104},
    {0x39, true, 105},
    {0x2a, true, 106},  // *
    {0x2b, true, 107},  // +
    {0x2d, true, 109},  // -
    {0x2e, true, 110},  // .
    {0x2c, true, 110},  // the decimal key of keypads that print a comma
    {0x2f, true, 111},  // /
    // Letters.
    {0x41, false, 65},
    {0x42, false, 66},
    {0x43, false, 67},
    {0x44, false, 68},
    {0x45, false, 69},
    {0x46, false, 70},
    {0x47, false, 71},
    {0x48, false, 72},
    {0x49, false, 73},
    {0x4a, false, 74},
    {0x4b, false, 75},
    {0x4c, false, 76},
    {0x4d, false, 77},
    {0x4e, false, 78},
    {0x4f, false, 79},
    {0x50, false, 80},
    {0x51, false, 81},
    {0x52, false, 82},
    {0x53, false, 83},
    {0x54, false, 84},
    {0x55, false, 85},
    {0x56, false, 86},
    {0x57, false, 87},
    {0x58, false, 88},
    {0x59, false, 89},
    {0x5a, false, 90},
    // Punctuation of the main block, plain and shifted.
    {0x20, false, 32},  // space
    {0x2d, false, 189},
    {0x5f, false, 189},  // - _
    {0x3d, false, 187},
    {0x2b, false, 187},  // = +
    {0x2c, false, 188},
    {0x3c, false, 188},  // , <
    {0x2e, false, 190},
    {0x3e, false, 190},  // . >
    {0x2f, false, 191},
    {0x3f, false, 191},  // / ?
    {0x3b, false, 186},
    {0x3a, false, 186},  // ; :
    {0x27, false, 222},
    {0x22, false, 222},  // ' "
    {0x5b, false, 219},
    {0x7b, false, 219},  // [ {
    {0x5c, false, 220},
    {0x7c, false, 220},  // \ |
    {0x5d, false, 221},
    {0x7d, false, 221},  // ] }
    {0x60, false, 192},
    {0x7e, false, 192},  // ` ~
    // Editing, movement and modifiers.
    {qtkey::kEscape, false, 27},
    {0x01000001, false, 9},    // Tab
    {0x01000002, false, 9},    // Shift+Tab
    {0x01000003, false, 8},    // Backspace
    {0x01000004, false, 13},   // Return
    {0x01000005, false, 13},   // Enter
    {0x01000006, false, 45},   // Insert
    {0x01000007, false, 46},   // Delete
    {0x01000008, false, 19},   // Pause
    {0x01000009, false, 44},   // Print
    {0x0100000a, false, 44},   // SysReq
    {0x0100000b, false, 12},   // Clear
    {0x01000010, false, 36},   // Home
    {0x01000011, false, 35},   // End
    {0x01000012, false, 37},   // Left
    {0x01000013, false, 38},   // Up
    {0x01000014, false, 39},   // Right
    {0x01000015, false, 40},   // Down
    {0x01000016, false, 33},   // PageUp
    {0x01000017, false, 34},   // PageDown
    {0x01000020, false, 160},  // Shift
    {0x01000021, false, 162},  // Control
    {0x01000022, false, 91},   // Meta
    {0x01000023, false, 164},  // Alt
    {0x01001103, false, 165},  // AltGr
    {0x01000024, false, 20},   // CapsLock
    {0x01000025, false, 144},  // NumLock
    {0x01000026, false, 145},  // ScrollLock
    {0x01000053, false, 91},   // Super_L
    {0x01000054, false, 92},   // Super_R
    {0x01000055, false, 93},   // Menu
    {0x01000058, false, 47},   // Help
    // F1 to F24.
    {qtkey::kF1 + 0, false, 112},
    {qtkey::kF1 + 1, false, 113},
    {qtkey::kF1 + 2, false, 114},
    {qtkey::kF1 + 3, false, 115},
    {qtkey::kF1 + 4, false, 116},
    {qtkey::kF1 + 5, false, 117},
    {qtkey::kF1 + 6, false, 118},
    {qtkey::kF1 + 7, false, 119},
    {qtkey::kF1 + 8, false, 120},
    {qtkey::kF1 + 9, false, 121},
    {qtkey::kF1 + 10, false, 122},
    {qtkey::kF1 + 11, false, 123},
    {qtkey::kF1 + 12, false, 124},
    {qtkey::kF1 + 13, false, 125},
    {qtkey::kF1 + 14, false, 126},
    {qtkey::kF1 + 15, false, 127},
    {qtkey::kF1 + 16, false, 128},
    {qtkey::kF1 + 17, false, 129},
    {qtkey::kF1 + 18, false, 130},
    {qtkey::kF1 + 19, false, 131},
    {qtkey::kF1 + 20, false, 132},
    {qtkey::kF1 + 21, false, 133},
    {qtkey::kF1 + 22, false, 134},
    {qtkey::kF1 + 23, false, 135},
};

// The virtual-key code of a key, 0 for a key the table does not know. A keypad key that has no
// code of its own (Home, Enter, the arrows with NumLock off) takes the main block's code.
constexpr int16_t VirtualKeyFromQtKey(int qtKey, bool keypad) {
    if (keypad) {
        for (const auto& row : kVirtualKeys) {
            if (row.keypad && row.qtKey == qtKey) return row.vk;
        }
    }
    for (const auto& row : kVirtualKeys) {
        if (!row.keypad && row.qtKey == qtKey) return row.vk;
    }
    return 0;
}

}  // namespace ps
