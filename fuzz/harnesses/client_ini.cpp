// Client.ini as the start-up reads it: Big5 lines, sections and keys in any case, every key of
// the settings table converted into its variable, and the values derived from them.
#include "core/ini_file.h"
#include "core/settings.h"
#include "core/settings_loader.h"
#include "core/settings_table.h"
#include "core/text_file.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text =
        ps::Big5ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    ps::IniText ini(ps::SplitLines(text));
    ps::Settings settings;
    for (const auto& row : ps::SettingsTable()) {
        const std::string value = ini.ReadIni(row.section, row.key);
        ps::ConvertSetting(value, row.field(settings));
        (void)ps::FormatSetting(row.field(settings));
    }
    (void)ps::IPassParaString(settings);
    ps::FloorIPassDisCount(settings);
    ini.WriteIni("Client", "MachineID", "7");
    (void)ini.text();
    return 0;
}
