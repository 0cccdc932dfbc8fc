// The line end of a serial scanner or code reader: each code ends with CR, LF or CR LF, as the
// device's menu sets it, and the line end (or only its LF) may come in a read of its own after
// the code. Such a read ends the code before it; it is never a new, empty code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ps {

class ScannerLineEnd {
  public:
    // The code a read brings, without what is left of the last code's line end in front of it
    // and without its own line end; nothing when the read holds only the rest of that line end
    // (or nothing at all).
    std::optional<std::string> code(std::string_view read);

  private:
    // What of the last code's line end may still come: nothing, any line end (the code came
    // without one), or the LF after its CR.
    enum class Pending { None, LineEnd, Lf };
    Pending pending_ = Pending::None;
};

}  // namespace ps
