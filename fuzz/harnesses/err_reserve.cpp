// ErrReserve, the money write-downs a stopped station left: read at the next start, each one
// looked for in its error log at the place it went to, and written again where it is not there.
#include <filesystem>
#include <string>

#include "core/error_log.h"
#include "core/write_down_reserve.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzFolder folder;
    const std::filesystem::path& home = folder.path();
    std::error_code ec;
    std::filesystem::remove_all(home / "Log", ec);
    std::filesystem::create_directory(home / "Log", ec);
    ps::fuzz::WriteBytes(ps::ErrorLogPathOfDay(home, "211204"),
                         "09:05:07-9,Timer9_Timer hoppers change not paid: A1 asked 90 paid 0 "
                         "short 90\r\n");
    ps::fuzz::WriteBytes(home / "ErrReserve",
                         std::string_view(reinterpret_cast<const char*>(data), size));
    {
        ps::WriteDownReserve reserve(home);
        int error = 0;
        if (!reserve.open(error)) return 0;
        for (const auto& w : reserve.writeDowns()) {
            if (w.source().size() + w.description().size() > w.line.size()) std::abort();
        }
        (void)reserve.sinceJournalDown();
        // What it takes after what it found reads back whole.
        if (const auto seq = reserve.keep("211204", "09:05:08-9,X change", 11, 1, 0))
            reserve.going(*seq, 10);
        reserve.journalDown();
        reserve.journalBack();
    }
    ps::WriteDownReserve again(home);
    int error = 0;
    if (!again.open(error)) return 0;
    return 0;
}
