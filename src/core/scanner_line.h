// The line end of a serial scanner or code reader: each code ends with CR, LF or CR LF, as the
// device's menu sets it, and the line end (or only its LF) may come in a read of its own after
// the code. Such a read ends the code before it; it is never a new, empty code. A scan the
// station refuses is refused whole: the rest of it, come in later reads, is no code of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ps {

class ScannerLineEnd {
  public:
    // A device that sends no line end ends a scan by going quiet: a driver's next scan comes
    // later than this, while the reads of one long scan follow each other closely.
    static constexpr int64_t kScanQuietMs = 1000;

    // The code a read brings, without what is left of the last code's line end in front of it
    // and without its own line end; nothing when the read holds only the rest of that line end,
    // or of a refused scan (or nothing at all). nowMs is the loop's monotonic time of the read.
    std::optional<std::string> code(std::string_view read, int64_t nowMs);

    // The code last given is refused. Where it came without its line end, what follows up to
    // that line end is the rest of the same scan and is refused with it (unless the line has
    // been quiet in between).
    void refuse();

  private:
    // What of the last code may still come: nothing, any line end (the code came without one),
    // the LF after its CR, or the rest of a refused scan and then its line end.
    enum class Pending { None, LineEnd, Lf, RefusedRest };
    Pending pending_ = Pending::None;
    int64_t lastReadMs_ = 0;
};

}  // namespace ps
