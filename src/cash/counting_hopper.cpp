#include "cash/counting_hopper.h"

#include "cash/cash.h"
#include "cash/text_report.h"
#include "core/conversions.h"
#include "station/station.h"

namespace ps {

CountingHopper::CountingHopper(Station& station, std::string name, std::string label)
    : station_(station), name_(std::move(name)), label_(std::move(label)) {
    reader_ = std::make_unique<TextReportReader>(station_, name_,
                                                 [this](const LineRead& read) { report(read); });
}

CountingHopper::~CountingHopper() = default;

SerialPort& CountingHopper::port() {
    return reader_->port();
}

void CountingHopper::report(const LineRead& read) {
    // Each whole reply counts, however many came together (queued while the station was down,
    // starting or stalled).
    // One reply or none: its third character counts, as the hopper's replies always have.
    const ReportRead r = SplitReportRead(read.bytes);
    if (r.reports.size() <= 1) return countReply(read.bytes);
    for (const std::string& reply : r.reports) countReply(reply);
}

void CountingHopper::countReply(const std::string& text) {
    const int count = ReportDigit(text);
    if (count <= 0) {
        if (count < 0)
            station_.AddList3Debug(" -2 " + name_ + "_OnComm no count in " + BytesToHex(text));
        return;
    }
    Control& counter = station_.screen()[label_];
    counter.setCaption(NumberText(Val(counter.caption()) + count));
    station_.cash().WrCoin(station_.cash().CoinCounterLine());
}

}  // namespace ps
