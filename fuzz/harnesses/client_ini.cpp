// Client.ini as the start-up reads it: the bytes decoded once and indexed, every key of the
// settings table looked up and converted into its variable, a key written as "ERROR" put back to
// its default, the missing ones added, and the file's bytes made again; then the values derived
// from them. A few keys are also read without the index, and both readings must agree.
#include <cstdio>
#include <cstdlib>

#include "core/ini_file.h"
#include "core/settings.h"
#include "core/settings_loader.h"
#include "core/settings_table.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ps::IniText indexed = ps::IniText::FromBytes(bytes);
    const ps::IniText plain = ps::IniText::FromBytes(bytes);
    indexed.Index();
    ps::Settings settings;
    std::vector<ps::IniText::Entry> missing;
    size_t row = 0;
    for (const auto& r : ps::SettingsTable()) {
        std::string value = indexed.ReadIni(r.section, r.key);
        // The unindexed reading of the same key, for the first rows and one in every few after.
        if (row < 8 || (size > 0 && row % 16 == data[row % size] % 16)) {
            const std::string again = plain.ReadIni(r.section, r.key);
            if (again != value) {
                std::fprintf(stderr, "[%.*s] %.*s: indexed \"%s\", read \"%s\"\n",
                             int(r.section.size()), r.section.data(), int(r.key.size()),
                             r.key.data(), value.c_str(), again.c_str());
                std::abort();
            }
        }
        ++row;
        if (value == "ERROR") {
            if (indexed.Has(r.section, r.key)) {
                indexed.WriteIni(r.section, r.key, r.defaultValue);
            } else {
                missing.push_back({r.section, r.key, r.defaultValue});
            }
            value = std::string(r.defaultValue);
        }
        ps::ConvertSetting(value, r.field(settings));
        (void)ps::FormatSetting(r.field(settings));
    }
    if (!missing.empty()) indexed.AddMissing(missing);
    (void)indexed.bytes();
    (void)ps::IPassParaString(settings);
    ps::FloorIPassDisCount(settings);
    indexed.WriteIni("Client", "MachineID", "7");
    (void)indexed.text();
    return 0;
}
