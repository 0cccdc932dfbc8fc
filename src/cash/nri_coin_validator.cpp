#include "cash/nri_coin_validator.h"

#include <limits>
#include <set>
#include <string>
#include <utility>

#include "cash/cash.h"
#include "cash/coin_acceptor.h"
#include "core/outside_text.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {
namespace {

// The validator's coins run the coin credit without the gate, the discount-card lock or the
// completion wait (the window procedure's acceptance state is its gate); they go to its tubes.
constexpr CoinAcceptorKind kNriCredit{
    "NRI", 0, false, false, false, false, false, true, false, false, "NRI_Coin_Process"};
constexpr std::string_view kTubeWord = "錢管";

// The library's tube numbers: 5 holds 5-dollar coins, 3 and 6 the 10-dollar coins, 1 the
// 50-dollar coins.
constexpr int32_t kCountCall = 6, kCountWhat = 8;
constexpr int32_t kTube5 = 5, kTube10a = 3, kTube10b = 6, kTube50 = 1;

}  // namespace

NriCoinValidator::NriCoinValidator(Station& station)
    : station_(station), journal_(station.path("NriCoins")) {}

NriCoinValidator::~NriCoinValidator() {
    // The library's thread may post after this station is gone: nothing of it is called then.
    if (keeping_) station_.platform().coinMachine().keepPosts(nullptr);
}

int32_t NriCoinValidator::setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d) {
    // A vendor library called after its close may take the program down with it.
    if (closed_) return -1;
    const int32_t r = station_.platform().coinMachine().setpaymentmanager(a, b, c, d);
    if (a == 0 && (b == 0 || b == 1) && static_cast<int16_t>(r) == 0) toldOn_ = b == 0;
    return r;
}

void NriCoinValidator::KeepPostedCoins() {
    keeping_ = true;
    station_.platform().coinMachine().keepPosts([this](const WindowMessage& m) -> uint64_t {
        // The library's thread: the file and the journal's own lock only.
        if (m.message != kCoinMessage || m.wParam != kCoinParam) return 0;
        return journal_.keep(m.lParam);
    });
}

void NriCoinValidator::Close() {
    if (closed_) return;
    closed_ = true;
    station_.platform().coinMachine().closepaymentmanager();
}

void NriCoinValidator::Take(const WindowMessage& msg, const std::function<void()>& handle) {
    if (msg.kept == 0) return handle();
    Reporting& rep = station_.reporting();
    const std::string line(kLine);
    const std::string text = NriCoinJournal::CoinText({msg.kept, msg.lParam});
    const bool inJournal = rep.CoinBytesRead(line, text);
    if (inJournal) journal_.taken(msg.kept);
    rep.CoinBytesTaking(line, text.size());
    handle();
    rep.CoinBytesTaken(line);
    // A journal that took nothing leaves the coin's own record as its only one until it is
    // handled.
    if (!inJournal) journal_.taken(msg.kept);
}

void NriCoinValidator::Drop(const WindowMessage& msg) {
    journal_.taken(msg.kept);
}

void NriCoinValidator::HandOverCoinsLeft() {
    Station& s = station_;
    Reporting& rep = s.reporting();
    std::string trouble;
    const auto left = journal_.left(trouble);
    if (!trouble.empty()) {
        s.AddList3Debug(" -14 RecoverOpenPayment " + trouble);
        s.WrErrLog(-14, "RecoverOpenPayment", " " + trouble);
    }
    if (left.empty()) return;
    const std::string line(kLine);
    // Those the payment's journal holds already (a kill between its write and the mark here) are
    // handed over from it.
    std::set<uint64_t> inJournal;
    for (const auto& c : NriCoinJournal::CoinsOf(rep.RecoveredCoinBytes(line)))
        inJournal.insert(c.id);
    std::string text;
    for (const auto& c : left)
        if (!inJournal.count(c.id)) text += NriCoinJournal::CoinText(c);
    if (!text.empty()) {
        s.AddList3Debug(" -14 RecoverOpenPayment NRI coins posted and not taken: " +
                        EscapedOutside(text));
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " NRI coins the library posted to a stopped station and it never took, handled "
                   "now: " +
                       EscapedOutside(text));
    }
    // A journal that took nothing leaves their own records as their only ones until handled.
    const bool held = text.empty() || rep.CoinBytesRecovered(line, text);
    for (const auto& c : left) {
        if (held) {
            journal_.taken(c.id);
        } else {
            markAfterReplay_.push_back(c.id);
        }
    }
}

void NriCoinValidator::Replay(const std::string& bytes, std::pair<size_t, size_t> afterOff,
                              const std::function<void(int32_t, bool)>& handle) {
    Reporting& rep = station_.reporting();
    const std::string line(kLine);
    // Each coin where it stands among the bytes: those the library posted after the payment's off
    // of the validator are its late coins.
    std::vector<std::pair<NriCoinJournal::Coin, bool>> coins;
    for (size_t at = 0; at < bytes.size();) {
        const size_t mark = bytes.find(';', at);
        const size_t end = mark == std::string::npos ? bytes.size() : mark + 1;
        const bool late = afterOff.first <= at && end <= afterOff.second;
        for (const auto& c : NriCoinJournal::CoinsOf(std::string_view(bytes).substr(at, end - at)))
            coins.emplace_back(c, late);
        at = end;
    }
    rep.CoinBytesTaking(line, bytes.size());
    for (size_t i = 0; i < coins.size(); ++i) {
        std::string rest;
        for (size_t j = i + 1; j < coins.size(); ++j)
            rest += NriCoinJournal::CoinText(coins[j].first);
        rep.CoinBytesLeft(line, rest);
        handle(coins[i].first.cents, coins[i].second);
    }
    rep.CoinBytesTaken(line);
    for (uint64_t id : std::exchange(markAfterReplay_, {})) journal_.taken(id);
}

void NriCoinValidator::NRI_GetCoinCount() {
    auto& tube = station_.state().gCoinTube;
    // Every result is taken as the 16-bit count the station keeps; a negative one is shown as
    // it comes.
    auto count = [&](int32_t n) {
        return static_cast<int16_t>(setpaymentmanager(kCountCall, kCountWhat, n, 0));
    };
    tube[0] = count(kTube5);
    // Two tubes of 10-dollar coins: each count is 16-bit, their sum is not.
    tube[1] = int{count(kTube10a)} + int{count(kTube10b)};
    tube[2] = count(kTube50);
    Screen& screen = station_.screen();
    screen["Label71(0)"].setCaption(std::to_string(tube[0]));
    screen["Label71(1)"].setCaption(std::to_string(tube[1]));
    screen["Label71(2)"].setCaption(std::to_string(tube[2]));
}

void Cash::NRI_GetCoinCount() {
    nri().NRI_GetCoinCount();
}

void Cash::NRI_Coin_Process(int16_t value) {
    // During the hardware test a coin only keeps the test alive.
    if (Timer_CheckCoinHD().enabled()) {
        station().state().gCheckCoinHDCount = 20;
        return;
    }
    CreditCoins(kNriCredit, value, kTubeWord);
}

void Cash::NriCoinPosted(const WindowMessage& msg, const std::function<void(int16_t)>& credit) {
    // As the lines' reports, the coins of the start-up wait for the payment a stopped station
    // left to be back on the screen: they are on disk meanwhile.
    if (!mReady) {
        mNriHeld.emplace_back(msg, credit);
        return;
    }
    const bool accepting = station().state().gNRICoinState == "Start_Coin";
    nri().Take(msg, [&] { HandleNriCoin(msg.lParam, accepting, credit); });
}

void Cash::HandleNriCoin(int32_t cents, bool accepting,
                         const std::function<void(int16_t)>& credit) {
    Station& st = station();
    // lParam is the coin in cents. A value no coin can have is refused with a line in the logs
    // instead of being credited.
    const int32_t dollars = cents / 100;
    if (dollars <= 0 || dollars > std::numeric_limits<int16_t>::max()) {
        const std::string what = " NRI coin refused, lParam " + std::to_string(cents);
        st.AddList3Debug(" -1 WindowProc" + what);
        st.WrErrLog(-1, "WindowProc", what);
        return;
    }
    // Taken while acceptance was off or change was paid: recorded, not credited.
    if (!accepting) return NRI_CoinAfterStop(static_cast<int16_t>(dollars));
    if (credit) credit(static_cast<int16_t>(dollars));
}

void Cash::CloseNriValidator() {
    if (station().settings().gEnNRI == 0) return;
    // Off before its close (the hardware test, a fee in the stop's wait may have it on): a vendor
    // library called after its close may take the program down with it.
    if (mNriStarted && nri().toldOn()) TellNriValidator(kAcceptOff);
    nri().Close();
}

void Cash::NRI_CoinAfterStop(int16_t value) {
    // The validator took the coin although acceptance was off: it is in the machine, so it is
    // recorded like a late coin of the serial acceptors.
    RecordLateCoin(kNriCredit, value, kTubeWord);
}

}  // namespace ps
