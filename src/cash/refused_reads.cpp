#include "cash/refused_reads.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/text_file.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr const char* kLeftWords = "summed by a station that stopped, ";

}  // namespace

RefusedReads::RefusedReads(Station& station) : station_(station) {}

RefusedReads::~RefusedReads() = default;

void RefusedReads::load() {
    // What a stopped station summed and never wrote: written down with the first sums of this one.
    if (loaded_) return;
    loaded_ = true;
    const auto bytes = ReadFileBytes(station_.path(kRefusedReadsFile));
    if (!bytes) return;
    for (const std::string& line : SplitLines(*bytes)) {
        const std::vector<std::string> f = SplitText(line, "\t");
        if (f.size() != 8) {
            if (!line.empty())
                station_.WriteDown(
                    -2, kRefusedReadsFile,
                    " a sum of refused reads not read back, as it stands: " + QuotedOutside(line));
            continue;
        }
        Sum sum{f[0],
                f[1],
                f[2],
                f[3] == "1",
                static_cast<int>(Val(f[4])),
                static_cast<int>(Val(f[5])),
                static_cast<int>(Val(f[6])),
                f[7],
                true,
                {}};
        sums_.emplace("left\t" + f[0] + "\t" + f[1] + "\t" + f[7], std::move(sum));
    }
}

bool RefusedReads::save() {
    // Replaced whole at each read, so a kill leaves the sum before this read or the one after it.
    std::string bytes;
    for (const auto& [key, s] : sums_) {
        if (s.reads == 0) continue;
        bytes += s.source + "\t" + s.why + "\t" + s.what + "\t" + (s.hasMoney ? "1" : "0") + "\t" +
                 std::to_string(s.reads) + "\t" + std::to_string(s.counted) + "\t" +
                 std::to_string(s.money) + "\t" + s.since + "\r\n";
    }
    const auto file = station_.path(kRefusedReadsFile);
    if (bytes.empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return true;
    }
    if (WriteBytesAtomic(file, bytes, {}, &station_.programFolder())) return true;
    station_.AddList3Debug(" -2 RefusedReads not written");
    return false;
}

std::string RefusedReads::sumText(const Sum& s) const {
    std::string text = " " + s.why + ", not credited, " + (s.left ? kLeftWords : "") +
                       std::to_string(s.reads) + " refused since " + s.since + ": " +
                       std::to_string(s.counted) + " " + s.what + "(s)";
    if (s.hasMoney) text += " " + std::to_string(s.money) + "元";
    return text;
}

void RefusedReads::refused(std::string_view source, std::string_view why, int counted,
                           std::string_view what, std::optional<int> money,
                           std::string_view detail) {
    load();
    const int64_t now = station_.loop().monotonicMs();
    Sum& sum = sums_[std::string(source) + "\t" + std::string(why)];
    if (sum.reads == 0 && (!sum.saidAtMs || now - *sum.saidAtMs >= kRefusedSumMs)) {
        // The first of a line (or the first after a quiet minute) is said whole, at once.
        std::string text = " " + std::string(why) + ", not credited: " + std::to_string(counted) +
                           " " + std::string(what) + "(s)";
        if (money) text += " " + std::to_string(*money) + "元";
        station_.WriteDown(-2, source, text + std::string(detail));
        sum.saidAtMs = now;
        return;
    }
    if (sum.reads == 0) {
        sum.source = source;
        sum.why = why;
        sum.what = what;
        sum.hasMoney = money.has_value();
        sum.since = station_.loop().now().format("yyyy/MM/dd HH:mm:ss");
    }
    ++sum.reads;
    sum.counted += counted;
    sum.money += money.value_or(0);
    if (!save()) {
        // A sum only in memory is lost at a kill: the error log (which keeps its reserve on a
        // full disk) takes what is summed so far, read by read, until the file can be written.
        writeSums();
        return;
    }
    if (!timer_) {
        timer_ = station_.loop().createTimer("Timer_RefusedReads");
        timer_->onTick(station_.guarded("Timer_RefusedReads", [this] { writeSums(); }));
    }
    if (!timer_->enabled()) {
        timer_->setInterval(static_cast<int>(kRefusedSumMs));
        timer_->setEnabled(true);
    }
}

void RefusedReads::writeSums() {
    load();
    if (timer_) timer_->setEnabled(false);
    const int64_t now = station_.loop().monotonicMs();
    bool written = false;
    for (auto it = sums_.begin(); it != sums_.end();) {
        Sum& s = it->second;
        if (s.reads > 0) {
            station_.WriteDown(-2, s.source, sumText(s));
            s.saidAtMs = now;
            written = true;
        }
        if (s.left) {
            it = sums_.erase(it);
            continue;
        }
        s.reads = s.counted = s.money = 0;
        ++it;
    }
    if (written) save();
}

}  // namespace ps
