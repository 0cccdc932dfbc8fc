// Change from the two hoppers (10 dollars on MSComm7, 5 dollars on MSComm16): readiness, payout,
// the counters, and the screen that tells the customer whether change can be paid.
#include <filesystem>

#include "cash/cash.h"
#include "cash/change_hopper.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr Rgb kNormalColour{0, 64, 64};
constexpr Rgb kFaultColour{192, 0, 0};
constexpr int kNoCoinPictureTop = 6480;

// Only one exchange with the hoppers at a time: replies and amounts are shared.
class HopperLine {
  public:
    explicit HopperLine(bool& busy) : busy_(busy) { busy_ = true; }
    ~HopperLine() { busy_ = false; }

  private:
    bool& busy_;
};

}  // namespace

// A missing page or picture leaves the element as it was.
void Cash::Navigate(const char* page) {
    const auto file = station().path(page);
    if (const auto stamp = station().programFiles().stamp(file); stamp && stamp->regular) {
        station().screen()["WebBrowser1"].setCaption(file.string());
    }
}

void Cash::ShowPicture(const char* control, const char* file) {
    const std::string picture = station().ui().LoadPicture(station().path(file).string());
    if (!picture.empty()) station().screen()[control].setPicture(picture);
}

bool Cash::AskHopperReady(int hopper, int polls) {
    if (mHopperBusy) {
        station().AddList3Debug(" -8 hopper " + std::to_string(hopper) + " busy, status not asked");
        return false;
    }
    HopperLine line(mHopperBusy);
    return this->hopper(hopper).checkReady(polls);
}

void Cash::ShowChangeReady(int hopper, HopperCheck where) {
    Station& s = station();
    const auto& set = s.settings();
    auto& screen = s.screen();
    Control& status = screen[hopper == 2 ? "Label68" : "Label36"];
    // With the coin changer fitted its own reports own the status caption.
    if (!(hopper == 1 && where == HopperCheck::StartPay && MSComm17().isOpen())) {
        status.setForeColor(kNormalColour);
        status.setCaption("正常");
    }
    if (!(hopper == 2 && where == HopperCheck::StartPay)) Navigate("index.htm");
    ShowPicture("Image4", "bg1024.jpg");
    if (where == HopperCheck::StartPay) {
        if (set.gUser43M == 1) {
            screen["Image4"].setVisible(true);
        } else {
            screen["Image4"].setVisible(false);
            if (set.gEnGif == 0) screen["WebBrowser1"].setVisible(true);
            screen["Picture2"].setVisible(true);
        }
    } else {
        screen["Image4"].setVisible(set.gUser43M == 1);
        if (set.gEnGif == 0) screen["WebBrowser1"].setVisible(true);
        screen["Picture2"].setVisible(true);
    }
}

void Cash::ShowChangeNotReady(int hopper, HopperCheck where) {
    Station& s = station();
    const auto& set = s.settings();
    auto& screen = s.screen();
    Control& status = screen[hopper == 2 ? "Label68" : "Label36"];
    status.setForeColor(kFaultColour);
    status.setCaption("暫停");
    if (hopper == 1) Navigate("NoCoin.htm");
    // The 5-dollar hopper alone does not take the station off change, unless it is the payout
    // that found it out.
    const bool pictures =
        hopper == 1 || where == HopperCheck::Payout || screen["Label36"].caption() == "暫停";
    if (pictures) {
        ShowPicture("Image4", set.gUser43M == 1 ? "nocoin.jpg" : "nocoin1024.jpg");
        if (set.gUser43M != 1) {
            screen["Image4"].setTop(kNoCoinPictureTop);
            if (set.gEnTouch == 0) screen["Picture2"].setVisible(false);
        }
    }
    screen["Image4"].setVisible(true);
}

void Cash::SendHopperRemoteReport(int paid, const std::string& ref1, const std::string& ref2) {
    // A payment's change has no references and its own report.
    if (ref1.empty()) return;
    const std::string message = "AddCoinLogRemote?0?" + std::to_string((paid / 10) * 10) + "?" +
                                std::to_string(((paid % 10) / 5) * 5) + "?0?" +
                                std::to_string(paid) + "?" + ref1 + "?" + ref2 + "?OK";
    if (station().reporting().SendChangeMessage(message, "PayChangeByHoppers", ""))
        station().Delay(1);
}

void Cash::HopperOrderUncertain(int which, int amount, const std::string& what, bool journaled,
                                const std::string& whose) {
    // Out and not confirmed in its wait, the order may have paid (a hopper that confirms late):
    // neither paid nor short, written down as uncertain once and never ordered again.
    Station& s = station();
    mHoppersUncertain += amount;
    hopper(which).awaitLateConfirmation(what + whose);
    if (journaled && s.reporting().PayoutUncertain("PayChangeByHoppers")) return;
    // Without its payment's record (the car park's payout, a payback the journal does not hold).
    s.AddList3Debug(" -10 PayChangeByHoppers uncertain " + what);
    s.WriteDown(kUncertainPayoutLogNumber, "PayChangeByHoppers",
                " uncertain: change payout" + whose + ", amount " + std::to_string(amount) + ", " +
                    what +
                    ", not known whether it went out; neither paid again nor counted as "
                    "paid or short");
}

std::string Cash::PayChangeByHoppers(const std::string& ref1, const std::string& ref2, bool journal,
                                     const std::string& payment) {
    Station& s = station();
    auto& st = s.state();
    mHoppersUncertain = 0;
    if (!MSComm7().isOpen()) return {};
    if (!st.gChangeDue) return {};
    if (mHopperBusy) {
        s.AddList3Debug(" -8 PayChangeByHoppers refused: the hoppers are busy");
        s.WrErrLog(-8, "PayChangeByHoppers",
                   " refused, hoppers busy: " + QuotedOutside(ref1) + " " + QuotedOutside(ref2));
        // The server's payout hears that nothing was paid.
        SendHopperRemoteReport(0, ref1, ref2);
        return {};
    }
    HopperLine line(mHopperBusy);
    // A plan that cannot be paid now is dropped, never paid later to someone else; the caller
    // records it as short.
    auto dropPlan = [&] {
        st.gChangeDue = false;
        st.gChange10 = st.gChange5 = 0;
        mHoppersCounting = false;
    };

    SendCom10(kAcceptOn);
    mHoppersCounting = true;
    const ScopeExit counted([this] { mHoppersCounting = false; });
    if (!hopper(1).checkReady(50)) {
        ShowChangeNotReady(1, HopperCheck::Payout);
        dropPlan();
        SendHopperRemoteReport(0, ref1, ref2);
        return {};
    }
    ShowChangeReady(1, HopperCheck::Payout);
    if (MSComm16().isOpen()) {
        if (!hopper(2).checkReady(50)) {
            ShowChangeNotReady(2, HopperCheck::Payout);
            dropPlan();
            SendHopperRemoteReport(0, ref1, ref2);
            return {};
        }
        ShowChangeReady(2, HopperCheck::Payout);
    }

    int paid = 0;
    // A payment's change: each order is on disk before its first byte goes out, and the hopper's
    // confirmation as soon as it is seen, so a station stopped in between knows the coins may
    // have gone out and never writes them down as not paid.
    const bool journaled = ref1.empty() && journal;
    const std::string whose =
        !ref1.empty()
            ? " for the car park's payout " + QuotedOutside(ref1) + " " + QuotedOutside(ref2)
            : " for payment " + EscapedOutside(payment.empty() ? TransactionId() : payment);
    auto order = [&](int which, int amount, int coins) {
        const std::string what = std::to_string(coins) + " coin(s) from the " +
                                 (which == 1 ? "10" : "5") + "-dollar hopper on " +
                                 (which == 1 ? "MSComm7" : "MSComm16");
        if (journaled) s.reporting().ChangePaying(paid, amount, what);
        const ChangeHopper::Payout done = hopper(which).payOut(coins);
        if (done == ChangeHopper::Payout::Paid) paid += amount;
        if (done == ChangeHopper::Payout::Unconfirmed)
            HopperOrderUncertain(which, amount, what, journaled, whose);
        if (journaled) s.reporting().ChangeProgress(paid);
        return done == ChangeHopper::Payout::Paid;
    };
    if (MSComm7().isOpen() && st.gChange10 > 0) {
        st.gChange10 = static_cast<int16_t>((st.gChange10 / 10) * 10);
        if (!order(1, st.gChange10, st.gChange10 / 10)) {
            s.WrErrLog(-10, "PayChangeByHoppers",
                       " 10-dollar hopper did not confirm " + std::to_string(st.gChange10));
        }
    }
    if (MSComm16().isOpen() && st.gChange5 > 0) {
        if (!order(2, 5, 1)) {
            s.WrErrLog(-10, "PayChangeByHoppers", " 5-dollar hopper did not confirm 5");
        }
    }
    mHoppersCounting = false;
    SendCom10(kAcceptOff);
    WrCoin(CoinCounterLine());
    st.gChangeDue = false;
    SendHopperRemoteReport(paid, ref1, ref2);
    return std::to_string(paid);
}

}  // namespace ps
