#include "cash/integrated_coin_machine.h"

#include <algorithm>

#include "cash/cash.h"
#include "cash/coin_acceptor.h"
#include "core/conversions.h"
#include "reporting/reporting.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr std::string_view kHandler = "MSComm14_OnComm";
constexpr uint8_t kStart = 0xAA;
const std::string kTrailer("\xAA\xED\xED\xED", 4);
// A report is at least AA, type, status and the trailer.
constexpr size_t kMinReport = 3 + 4;
// A machine that chatters without a trailer is cut off here, so it cannot hold a report back.
constexpr size_t kMaxReport = 64;
constexpr uint8_t kStatusReport = 0xB8;

// The coins by report type, with the denomination byte of the payout command and the flag that
// makes the payout skip them, in the order the payout uses them.
struct NewCoin {
    uint8_t report;  // 01 to 04
    int value;
    uint8_t payout;  // d of AA 0B d n
    int flag;        // gNewCoinFlags index
    int maxCount;    // coins of this kind in one payout
};
constexpr NewCoin kNewCoins[] = {
    {0x04, 50, 0x50, 7, 1},
    {0x01, 10, 0x10, 4, 99},
    {0x03, 5, 0x05, 6, 99},
    {0x02, 1, 0x01, 5, 10},
};

const NewCoin* CoinOfReport(uint8_t type) {
    for (const auto& c : kNewCoins) {
        if (c.report == type) return &c;
    }
    return nullptr;
}

bool IsReportType(uint8_t b) {
    return b == kStatusReport || CoinOfReport(b) != nullptr;
}

// The machine takes counts in binary-coded decimal: ten coins are 10.
uint8_t Bcd(int n) {
    return static_cast<uint8_t>((n / 10) * 16 + n % 10);
}

// The integrated machine's row of the credit sequence: it holds the completion while it credits,
// holds the keypad's cash finish off and leaves the close to the completion.
constexpr CoinAcceptorKind kIntegratedMachine = {"MSComm14", 0,     false, true,
                                                 false,      false, true,  false};

}  // namespace

IntegratedCoinMachine::IntegratedCoinMachine(Station& station)
    : station_(station),
      port_(station.platform().createSerialPort()),
      power_(station.platform().createSerialPort()),
      timer11_(station.loop().createTimer("Timer11")) {
    port_->onReceive(station.guarded(std::string(kHandler), [this] { MSComm14_OnComm(); }));
    timer11_->setInterval(3000);
    timer11_->onTick(station.guarded("Timer11_Timer", [this] { Timer11_Timer(); }));
}

IntegratedCoinMachine::~IntegratedCoinMachine() = default;

void IntegratedCoinMachine::WriteCommand() {
    port_->write(std::string(mNewCoinCmd.begin(), mNewCoinCmd.end()));
}

void IntegratedCoinMachine::Start() {
    mNewCoinCmd = kNewCoinStartCmd;
    WriteCommand();
}

void IntegratedCoinMachine::MSComm14_OnComm() {
    buffer_ += port_->readAll();
    std::string junk;
    auto dropJunk = [&] {
        if (junk.empty()) return;
        station_.AddList3Debug(" -16 MSComm14_OnComm dropped " + BytesToHex(junk));
        station_.WrErrLog(-16, kHandler, " bytes that are no report, dropped: " + BytesToHex(junk));
        junk.clear();
    };
    while (!buffer_.empty()) {
        if (static_cast<uint8_t>(buffer_[0]) != kStart) {
            junk += buffer_[0];
            buffer_.erase(0, 1);
            continue;
        }
        const size_t end = buffer_.find(kTrailer, 3);
        if (end == std::string::npos) {
            if (buffer_.size() < kMaxReport) break;  // the rest is still on its way
            junk += buffer_[0];
            buffer_.erase(0, 1);
            continue;
        }
        // A piece the machine never finished (its own reports the station does not read end
        // without the trailer) is cut off where a report of a kind the station reads begins.
        size_t start = 0;
        for (size_t j = end - 3; j >= 1 && j + 3 <= end; --j) {
            if (static_cast<uint8_t>(buffer_[j]) == kStart &&
                IsReportType(static_cast<uint8_t>(buffer_[j + 1]))) {
                start = j;
                break;
            }
        }
        junk += buffer_.substr(0, start);
        const std::string report = buffer_.substr(start, end + kTrailer.size() - start);
        buffer_.erase(0, end + kTrailer.size());
        dropJunk();
        Report(report);
    }
    dropJunk();
}

void IntegratedCoinMachine::Report(const std::string& report) {
    auto& cash = station_.cash();
    if (cash.Timer_CheckCoinHD().enabled()) {
        station_.state().gCheckCoinHDCount = 20;
        return;
    }
    if (report.size() < kMinReport) return;
    const auto type = static_cast<uint8_t>(report[1]);
    const std::string status = BytesToHex(report.substr(2, 1));
    const NewCoin* coin = CoinOfReport(type);
    if (type == kStatusReport) {
        ParseNewCoinStatus(status);
        return;
    }
    if (!coin) {
        station_.AddList3Debug(" -16 MSComm14_OnComm report not read: " + BytesToHex(report));
        return;
    }
    if (cash.Timer2().enabled()) {
        CoinInPayment(coin->value, status);
        return;
    }
    // Outside a payment the coin goes straight back out.
    ParseNewCoinStatus(status);
    station_.ui().ShowMessage("非繳費狀態請勿投幣");
    Queue({0xAA, 0x0B, coin->payout, 0x01});
}

void IntegratedCoinMachine::CoinInPayment(int value, const std::string& status) {
    Station& s = station_;
    const auto& set = s.settings();
    if (set.gEnCoinLockCard == 1 && set.gC310com != 0 && s.tickets().mC310Handle != 0)
        s.tickets().CloseC310Reader();
    s.cash().CreditCoins(kIntegratedMachine, value);
    ParseNewCoinStatus(status);
}

std::string IntegratedCoinMachine::ParseNewCoinStatus(const std::string& status) {
    std::string s = ("00" + status);
    s = s.substr(s.size() - 2);
    std::swap(s[0], s[1]);
    const std::string bytes = HexToBytes(s);
    const int v = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
    std::string flags(8, '0');
    for (int i = 0; i < 8; ++i) {
        gNewCoinFlags[i] = (v >> (7 - i)) & 1;
        if (gNewCoinFlags[i]) flags[i] = '1';
    }
    auto& cash = station_.cash();
    // The 10-dollar coins run out first: without them the machine is off change.
    if (gNewCoinFlags[4]) {
        cash.ShowChangeNotReady(1, Cash::HopperCheck::Payout);
    } else {
        cash.ShowChangeReady(1, Cash::HopperCheck::StartPay);
    }
    station_.screen()["Label65"].setCaption(flags);
    return flags;
}

int IntegratedCoinMachine::PayChangeByNewCoin(int16_t amount) {
    Station& s = station_;
    int left = amount;
    changeWritten_ = 0;
    for (const auto& c : kNewCoins) {
        if (left <= 0) break;
        if (gNewCoinFlags[c.flag]) continue;
        const int count = std::min(left / c.value, c.maxCount);
        if (count <= 0) continue;
        const uint64_t ticket = Queue({0xAA, 0x0B, c.payout, Bcd(count)}, count * c.value);
        // Each command goes out before the next is queued, so a refund can go in between.
        while (sent_ < ticket && Timer11().enabled()) s.Delay(0.05);
        left -= count * c.value;
    }
    s.state().gChangeDue = false;
    // The machine confirms no payout: what went out on its line is what it paid.
    return changeWritten_;
}

uint64_t IntegratedCoinMachine::Queue(const std::array<uint8_t, 4>& command, int change) {
    queue_.push_back({command, change});
    if (!Timer11().enabled()) Timer11().setEnabled(true);
    return ++queued_;
}

// Sends the next command; after the last one it runs one more interval, so a command queued
// right after it still keeps the machine's three seconds.
void IntegratedCoinMachine::Timer11_Timer() {
    if (queue_.empty()) {
        Timer11().setEnabled(false);
        return;
    }
    const Queued next = queue_.front();
    mNewCoinCmd = next.bytes;
    queue_.pop_front();
    ++sent_;
    // Written down before the command goes and after it, so a station stopped at any point knows
    // what went out, or that one command may have.
    if (next.change > 0) station_.reporting().ChangePaying(changeWritten_, next.change);
    WriteCommand();
    if (next.change > 0) {
        changeWritten_ += next.change;
        station_.reporting().ChangeProgress(changeWritten_);
    }
}

}  // namespace ps
