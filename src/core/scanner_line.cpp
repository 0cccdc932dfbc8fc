#include "core/scanner_line.h"

namespace ps {

std::optional<std::string> ScannerLineEnd::code(std::string_view read, int64_t nowMs) {
    if (read.empty()) return std::nullopt;
    if (pending_ == Pending::RefusedRest && nowMs - lastReadMs_ >= kScanQuietMs)
        pending_ = Pending::LineEnd;
    lastReadMs_ = nowMs;
    // The rest of a refused scan, up to its line end.
    if (pending_ == Pending::RefusedRest) {
        const size_t end = read.find_first_of("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        read.remove_prefix(end);
        pending_ = Pending::LineEnd;
    }
    // The rest of the last code's line end.
    if (pending_ == Pending::LineEnd && read.starts_with("\r\n")) {
        read.remove_prefix(2);
        pending_ = Pending::None;
    } else if (pending_ == Pending::LineEnd && read.front() == '\r') {
        read.remove_prefix(1);
        pending_ = Pending::Lf;
    } else if (pending_ != Pending::None && read.front() == '\n') {
        read.remove_prefix(1);
        pending_ = Pending::None;
    }
    if (read.empty()) return std::nullopt;
    // This code's own line end, as much of it as came.
    if (read.ends_with("\r\n") || read.ends_with("\n")) {
        read.remove_suffix(read.ends_with("\r\n") ? 2 : 1);
        pending_ = Pending::None;
    } else if (read.ends_with("\r")) {
        read.remove_suffix(1);
        pending_ = Pending::Lf;
    } else {
        pending_ = Pending::LineEnd;
    }
    return std::string(read);
}

void ScannerLineEnd::refuse() {
    if (pending_ == Pending::LineEnd) pending_ = Pending::RefusedRest;
}

}  // namespace ps
