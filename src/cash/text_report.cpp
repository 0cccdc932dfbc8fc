#include "cash/text_report.h"

#include "core/conversions.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {

TextReportReader::TextReportReader(Station& station, std::string name,
                                   std::function<void(const std::string&)> onReport)
    : station_(station),
      name_(std::move(name)),
      onReport_(std::move(onReport)),
      port_(station.platform().createSerialPort()),
      gap_(station.loop().createTimer(name_ + "_Quiet")) {
    const std::string handler = name_ + "_OnComm";
    port_->onReceive(station_.guarded(handler, [this] { received(); }));
    gap_->setInterval(kReportQuietGapMs);
    gap_->onTick(station_.guarded(handler, [this] { quiet(); }));
}

TextReportReader::~TextReportReader() = default;

void TextReportReader::received() {
    const std::string bytes = port_->readAll();
    if (onDisk_) station_.reporting().CoinBytesRead(name_, bytes);
    pending_ += bytes;
    if (pending_.size() >= kReportMaxBytes) {
        station_.AddList3Debug(" -2 " + name_ + "_OnComm no quiet gap: " + BytesToHex(pending_));
        quiet();
        return;
    }
    // Each arrival starts the quiet gap again.
    gap_->setEnabled(false);
    gap_->setEnabled(true);
}

void TextReportReader::quiet() {
    gap_->setEnabled(false);
    if (hold_ && hold_()) {
        if (!pending_.empty()) gap_->setEnabled(true);
        return;
    }
    std::string report = std::move(pending_);
    pending_.clear();
    if (report.empty()) return;
    if (onDisk_) station_.reporting().CoinBytesTaking(name_);
    onReport_(report);
    if (onDisk_) station_.reporting().CoinBytesTaken(name_);
}

void TextReportReader::replay(const std::string& bytes) {
    pending_ = bytes + pending_;
    quiet();
}

std::string_view NthCharacter(std::string_view text, int n) {
    size_t i = 0;
    for (int k = 1; i < text.size(); ++k) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t len = (lead >= 0x81 && lead <= 0xFE && i + 1 < text.size()) ? 2 : 1;
        if (k == n) return text.substr(i, len);
        i += len;
    }
    return {};
}

int ReportDigit(std::string_view report) {
    const std::string_view c = NthCharacter(report, 3);
    if (c.size() != 1 || c[0] < '0' || c[0] > '9') return -1;
    return c[0] - '0';
}

bool IsCoinReportForm(std::string_view report) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (report.size() < 3 || !letter(report[0]) || !letter(report[1]) || report[2] < '0' ||
        report[2] > '9')
        return false;
    const std::string_view end = report.substr(3);
    return end.empty() || end == "\r" || end == "\r\n";
}

}  // namespace ps
