// Reads every key of the settings table into the settings variables, writing the defaults of
// missing keys, with the conversions the station has always used.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/ini_file.h"
#include "core/settings_table.h"

namespace ps {

// Converts a stored text into the variable; false (variable unchanged) when it does not fit:
// numbers may have blanks around them, fractions round half to even, and each type keeps its
// range; Boolean takes a number (non-zero is true) or True/False in any case.
bool ConvertSetting(std::string_view text, const SettingField& field);

// A variable as text: numbers in plain decimal (the shortest text that reads back as the same
// single-precision value: "0.95"), a Boolean as "1" or "0", texts unchanged.
std::string FormatSetting(const SettingField& field);

// Walks the table in order. afterRow is told each 1-based row number once the row is read, so
// the caller can fill the values derived from the rows before it.
// Values the station derives from the settings once they are read: the iPass parameter string
// (IPassPara0 to 5 joined, then eight zeros) and the card discount factor, never below 0.75.
std::string IPassParaString(const Settings& settings);
void FloorIPassDisCount(Settings& settings);

// The answer is empty, or the one line that says which of the site's file the station could not
// read or write and what it runs on instead. A file that is there and cannot be read, holds lines
// that are no INI lines, or may not be written stays byte for byte as it is: the station runs on
// what it read and the defaults of the rest.
std::string LoadSettings(IniFile& ini, Settings& settings,
                         const std::function<void(int)>& afterRow = {});

}  // namespace ps
