// Platform.ini in the program folder: ports, folders, libraries and printers.
#include "fuzz_station.h"
#include "platform/platform_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The folder is static and shared by every input, so each input's Platform.ini replaces the
    // last one before it is loaded.
    static ps::fuzz::FuzzFolder folder;
    ps::fuzz::WriteBytes(folder.path() / "Platform.ini",
                         std::string_view(reinterpret_cast<const char*>(data), size));
    const auto config = ps::PlatformConfig::load(folder.path());
    // Ports 0 to 39 are each asked for a device path, including those the file never names.
    for (int n = 0; n < 40; ++n) (void)config.devicePathForPort(n);
    (void)config.folder("PayVideo", "PayVideo");
    (void)config.recordingFolder();
    (void)config.library("IPassAuthTool");
    // Each printer name is read again as a key of the Printers section.
    for (const auto& [name, queue] : config.printers()) (void)config.value("Printers", name);
    return 0;
}
