#include "sim/coin_acceptor_sim.h"

#include <algorithm>
#include <vector>

namespace ps::sim {

namespace {
// The acceptor's reports never follow each other closer than this.
constexpr int64_t kReportGapMs = 50;
}  // namespace

CoinAcceptor::CoinAcceptor(SimSerialDevice& line, SimEventLoop& loop, int coinValue)
    : CoinAcceptor(*new SimDeviceLine(line), coinValue) {
    ownLine_.reset(&line_);
    (void)loop;  // the line delivers on its own clock, the same loop
}

CoinAcceptor::CoinAcceptor(DeviceLine& line, int coinValue) : line_(line), coinValue_(coinValue) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

void CoinAcceptor::written(const std::string& bytes) {
    heard_ += bytes;
    for (size_t etx; (etx = heard_.find('\x03')) != std::string::npos;) {
        const std::string command = heard_.substr(0, etx);
        heard_.erase(0, etx + 1);
        const bool was = accepting_;
        if (command.find("91") != std::string::npos) accepting_ = true;
        if (command.find("92") != std::string::npos) accepting_ = false;
        if (onCommand_ &&
            (command.find("91") != std::string::npos || command.find("92") != std::string::npos))
            onCommand_(command.find("91") != std::string::npos);
        if (accepting_ != was && onAccepting_) onAccepting_(accepting_);
    }
}

int CoinAcceptor::insert(int coins) {
    if (!accepting_ || coins <= 0) return 0;
    coinsTaken_ += coins;
    nextCoinAtMs_ = std::max(nextCoinAtMs_, line_.nowMs()) + coins * checkMs_;
    // Coins checked within one reporting window go out together in one report.
    const bool windowOpen = pending_ > 0;
    pending_ += coins;
    if (!windowOpen) line_.after(checkMs_, [this] { report(); });
    return coins;
}

void CoinAcceptor::report() {
    // One report holds at most nine coins; the rest follow in the next window.
    const int n = pending_ > 9 ? 9 : pending_;
    pending_ -= n;
    sendReport("CA" + std::to_string(n) + "\r", 0);
    if (pending_ > 0) line_.after(checkMs_, [this] { report(); });
}

void CoinAcceptor::takeWithReportsTogether(int coins, int64_t delayMs) {
    reportTogether(coins, delayMs, kReportGapMs);
}

bool CoinAcceptor::insertTwoWithReportsTogether() {
    if (!accepting_ || line_.nowMs() < nextCoinAtMs_) return false;
    nextCoinAtMs_ = line_.nowMs() + 2 * checkMs_;
    line_.after(checkMs_, [this] {
        // The first is checked: its report goes out now; the second went in now, if it could.
        if (!accepting_) {
            ++coinsTaken_;
            nextCoinAtMs_ = line_.nowMs();
            return sendReport("CA1\r", 0);
        }
        reportTogether(2, checkMs_, checkMs_);
    });
    return true;
}

bool CoinAcceptor::tookOnItsWay(int64_t reportInMs) {
    const int64_t wentIn = line_.nowMs() + reportInMs - checkMs_;
    if (reportInMs > checkMs_ || wentIn < nextCoinAtMs_) return false;
    nextCoinAtMs_ = wentIn + checkMs_;
    takeWithReportsTogether(1, reportInMs);
    return true;
}

void CoinAcceptor::reportTogether(int coins, int64_t delayMs, int64_t gapMs) {
    if (coins <= 0) return;
    coinsTaken_ += coins;
    // The first goes out when the line lets it, each next one a gap later. The station is busy
    // elsewhere from as the first reached the port (a look just before found nothing: it was
    // still held back), and reads them all once the last is there. Each waits at the port from
    // when it reached it: a read the station makes meanwhile of what waits there takes it.
    const int64_t now = line_.nowMs();
    const int64_t last =
        std::max(now + delayMs, std::max(nextReportMs_, now) + (coins - 1) * gapMs);
    nextReportMs_ = last + kReportGapMs;
    lastTogetherSentMs_ = last;
    // It checks one coin at a time: the last of these is in its checking until its report goes
    // out, and no other coin goes in before that.
    nextCoinAtMs_ = std::max(nextCoinAtMs_, last);
    const int64_t first = last - (coins - 1) * gapMs;
    const int64_t busyFrom = first + (handOn_ ? handOn_() : 0);
    std::vector<int64_t> atPort{busyFrom};
    for (int i = 1; i < coins; ++i)
        atPort.push_back(std::max(busyFrom, first + i * gapMs + (handOn_ ? handOn_() : 0)));
    std::sort(atPort.begin(), atPort.end());
    const int64_t read = std::max(atPort.back(), last);
    lastReportAtPortMs_ = std::max(lastReportAtPortMs_, read);
    // The busy spell first, so a report that reaches the port as it begins waits there.
    line_.sendAfterBusy("CA1\r", read - now, read - busyFrom);
    for (int i = 0; i + 1 < coins; ++i) line_.send("CA1\r", atPort[i] - now);
}

void CoinAcceptor::sendReport(const std::string& text, int64_t delayMs) {
    const int64_t now = line_.nowMs();
    int64_t at = std::max(now + delayMs, nextReportMs_) - now;
    const int64_t late = handOn_ ? handOn_() : 0;
    auto pieces = chunker_ ? chunker_(text) : std::vector<std::pair<std::string, int>>{{text, 0}};
    for (auto& [piece, delay] : pieces) {
        at += delay;
        line_.send(piece, at + late);
    }
    lastReportAtPortMs_ = std::max(lastReportAtPortMs_, now + at + late);
    nextReportMs_ = now + at + kReportGapMs;
}

}  // namespace ps::sim
