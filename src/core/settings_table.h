// The table of every Client.ini key in the order the start-up reads it: section, key, default
// and the settings variable it fills (whose type decides the conversion).
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "core/settings.h"

namespace ps {

// Integer (16-bit), Byte, Long (32-bit), Single, Boolean, String.
using SettingField = std::variant<int16_t*, uint8_t*, int32_t*, float*, bool*, std::string*>;

inline constexpr std::string_view kServer = "Server";
inline constexpr std::string_view kClient = "Client";
inline constexpr std::string_view kPrinter = "Printer";

struct SettingRow {
    std::string_view section;
    std::string_view key;
    std::string_view defaultValue;
    SettingField (*field)(Settings&);
};

std::span<const SettingRow> SettingsTable();
// The row of a key, its name matched without regard to case; nullptr for no such key.
const SettingRow* FindSetting(std::string_view key);

}  // namespace ps
