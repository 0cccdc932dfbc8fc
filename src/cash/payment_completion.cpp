// The end of a cash payment: Timer9 switches every acceptor off, works out the change, hands it to
// the payout device that is fitted, reports what the hoppers paid ("AddCoinLog?") and sends the
// payment report. Change that could not be paid is never dropped in silence: the shortfall goes
// to the error log and to the customer's message line.
#include <algorithm>
#include <cmath>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/change_hopper.h"
#include "cash/integrated_coin_machine.h"
#include "cash/message_name_by_mode.h"
#include "cash/note_validator.h"
#include "cash/nri_coin_validator.h"
#include "core/conversions.h"
#include "core/error_log.h"
#include "core/scope_exit.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/own_logs.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

// The integrated machine, the coin changer and the NRI validator pay at most 100 at a time.
constexpr int kDeviceChangeCap = 100;

int16_t ToInt16(double v) {
    const double r = std::nearbyint(v);  // halves to even, as the station rounds
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

}  // namespace

// The change one completion works out: what the devices were asked, and what none of them paid.
struct Cash::ChangeWork {
    Cash& cash;
    Station& s;
    Control& fee;
    Control& pay;
    double feeDue = 0;
    int shortfall = 0;    // change the driver is told to see the staff for: short, or uncertain
    int hopperAsked = 0;  // change the hopper block took on
    bool changeTaken = false;
    // Change owed and the site's payout device cannot take it (a hopper's line gone): the server
    // hears that nothing was paid, as it does when the hoppers pay nothing.
    bool payoutDeviceGone = false;
    // The open payment on disk learns which device took the change before that device is asked,
    // so a station stopped during the payout reports what went out and what did not.
    bool planned = false;
    // The part of the change above a device's cap is written down once the plan is on disk, with
    // the plan as its act, so a stop between the two neither loses nor doubles it.
    struct CapShort {
        std::string where;
        int asked = 0;
        int paid = 0;
    };
    std::optional<CapShort> capShort{};

    void plan(int asked);
    // Each block that runs shows the change and settles the amount paid at the fee, so a later
    // block of the same tick finds nothing left.
    int16_t settle();
    // A device block that pays at most kDeviceChangeCap: the part above the cap is short.
    int16_t capped(std::string_view where);
};

void Cash::ChangeWork::plan(int asked) {
    std::optional<OutsideAct> act;
    if (capShort) act = cash.ShortfallAct(capShort->where, capShort->asked, capShort->paid);
    if (!planned && asked > 0) {
        planned = true;
        s.reporting().ChangePlanned(asked, act);
    }
    if (capShort) {
        shortfall += cash.RecordChangeShortfall(capShort->where, capShort->asked, capShort->paid);
        if (act) s.reporting().ActDone();
        capShort.reset();
    }
}

int16_t Cash::ChangeWork::settle() {
    const double diff = Val(pay.caption()) - feeDue;
    s.screen()["Label33"].setCaption(NumberText(diff));
    pay.setCaption(feeDue == Val(fee.caption()) ? fee.caption() : NumberText(feeDue));
    return ToInt16(diff);
}

int16_t Cash::ChangeWork::capped(std::string_view where) {
    const int16_t asked = settle();
    const int16_t c = std::min<int16_t>(asked, kDeviceChangeCap);
    if (asked > 0 && !changeTaken) {
        changeTaken = true;
        capShort = CapShort{std::string(where), asked, c};
    }
    return c;
}

void Cash::StartCompletion() {
    station().state().gCoinProcessing = false;
    Timer9().setEnabled(true);
}

void Cash::Timer9_Timer() {
    Station& s = station();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();

    if (st.gCoinProcessing) {
        st.gCoinProcessing = false;
        return;
    }
    if (mHopperBusy) {
        // A remote payout holds the hoppers: the completion waits for it, a tick at a time.
        s.AddList3Debug(" -8 Timer9_Timer waits for the hoppers");
        return;
    }
    // A card, credit-card or Taiwan Pay answer for this payment is still to come: the payment
    // waits for it, a tick at a time, so the card's amount and the cash end in one payment.
    if (CardAnswerAwaited()) return;
    // From here to its last report the completion works on this payment's captions: the next
    // fee waits for it (and is served as soon as it has ended).
    mCompleting = true;
    ++mCompletionsBegun;
    mChangeWorkedOut = false;
    const ScopeExit completing([this] {
        mCompleting = false;
        mChangeWorkedOut = false;
        CompletionStepEnded();
    });
    Timer9().setEnabled(false);
    Timer2().setEnabled(false);
    Timer13().setEnabled(true);
    mCoinStop = true;

    // Not StopTakingMoney's walk: SendCom goes first whatever is fitted, so a changer or NRI
    // validator without acceptor 1 is told twice, and the changer's two answers are part of the
    // completion's timing on a changer site.
    SendCom(kAcceptOff);
    if (set.gCoinCom2 != 0 || set.gCoinCom3 != 0 || set.gCoinCom4 != 0) SendCom2(kAcceptOff);
    if (set.gOpenPaperCoin != 0) SendCom3(kAcceptOff);
    if (MSComm17().isOpen() || set.gEnNRI != 0) SendCom(kAcceptOff);

    // The acceptors' waits are over: the change is worked out from the captions as they are now,
    // money credited in those waits included; money from here on comes after the change (the
    // report's waits, the link down) and is paid back, not left to a completion that has run.
    mChangeWorkedOut = true;
    // Every completion plans its own change: nothing left over from an earlier payout is paid.
    st.gChangeDue = false;
    st.gChange100 = st.gChange10 = st.gChange5 = 0;

    ChangeWork w{*this, s, screen["Lab_NeedPay2"], screen["Lab_Pay"]};
    WorkOutChange(w);
    PayChangeByHoppersAndReport(w);
    SendCompletionPaymentReport();
    if (w.shortfall > 0)
        s.ui().ShowMessage("找零不足" + std::to_string(w.shortfall) + "元  請洽服務人員");
}

void Cash::WorkOutChange(ChangeWork& w) {
    Station& s = station();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();

    // A card alone paid the fee and zeroed its caption: only money above what the payment held
    // then is change (cash that came after the card), never the card's own amount.
    w.feeDue = Val(w.fee.caption());
    if (w.feeDue == 0) {
        const std::string& code = st.gPayCode.empty() ? screen["Lab_ID"].caption() : st.gPayCode;
        if (const auto upTo = s.reporting().PaidByCardAloneUpTo(code)) w.feeDue = *upTo;
    }
    if (w.feeDue < Val(w.pay.caption())) {
        st.gChangeDue = true;
        const int16_t change = ToInt16(Val(w.pay.caption()) - w.feeDue);
        if (MSComm7().isOpen()) SplitChangeForHoppers(w, change);
        if (MSComm14().isOpen()) PayChangeByIntegratedCoinMachine(w);
        if (MSComm17().isOpen()) HandChangeToCoinChanger(w);
        if (set.gEnNRI != 0) PayChangeByNriValidator(w);
        // A site with no payout device at all pays no change and writes none down: the payment
        // report carries everything taken. Cash beside a card, sale or Taiwan Pay order that was
        // charged as well is money taken twice, owed to the driver: written down all the same.
        if (!w.changeTaken && change > 0 && PayoutDeviceFitted()) {
            w.capShort = ChangeWork::CapShort{"Timer9_Timer no payout device", change, 0};
            w.payoutDeviceGone = true;
        } else if (!w.changeTaken && change > 0) {
            if (st.gCCPayMoney > 0 || st.gCardPayMoney > 0 ||
                Val(screen["Lab_TWPay_Money"].caption()) > 0)
                w.capShort = ChangeWork::CapShort{"Timer9_Timer no payout device", change, 0};
        }
    }
    // Nothing for any device to pay (no change, or none fitted: the shortfall is written down
    // with the plan as its act).
    if (!w.planned) {
        const auto act = w.capShort
                             ? ShortfallAct(w.capShort->where, w.capShort->asked, w.capShort->paid)
                             : std::optional<OutsideAct>();
        s.reporting().ChangePlanned(0, act);
        if (w.capShort)
            w.shortfall +=
                RecordChangeShortfall(w.capShort->where, w.capShort->asked, w.capShort->paid);
        if (act) s.reporting().ActDone();
        w.capShort.reset();
    }
}

void Cash::SplitChangeForHoppers(ChangeWork& w, int16_t change) {
    auto& st = station().state();
    if (change > 0) {
        st.gChange100 = static_cast<int16_t>(change / 100);
        st.gChange10 = static_cast<int16_t>(((change % 100) / 10) * 10);
        st.gChange5 = static_cast<int16_t>(((change % 10) / 5) * 5);
    }
    if (st.gChange100 > 0) {
        st.gChange100 = 0;
        st.gChange10 = kHopperTenCap;
    }
    // The payout itself runs after every device block (PayChangeByHoppersAndReport).
    w.hopperAsked = std::max<int16_t>(w.settle(), 0);
    w.changeTaken = w.hopperAsked > 0;
    w.plan(w.hopperAsked);
}

void Cash::PayChangeByIntegratedCoinMachine(ChangeWork& w) {
    Station& s = station();
    const int16_t c = w.capped("Timer9_Timer integrated coin machine");
    const bool mine = c > 0 && !w.planned;
    w.plan(c);
    const int paid = newCoin().PayChangeByNewCoin(c);
    // The machine sends no payout report: its change is settled once it is written down.
    const auto act =
        mine ? ShortfallAct("PayChangeByNewCoin", c, paid) : std::optional<OutsideAct>();
    if (mine) s.reporting().ChangePaid(paid, act, true);
    w.shortfall += RecordChangeShortfall("PayChangeByNewCoin", c, paid);
    if (act) s.reporting().ActDone();
}

void Cash::HandChangeToCoinChanger(ChangeWork& w) {
    auto& st = station().state();
    st.gCF7000Change = w.capped("Timer9_Timer coin changer");
    w.plan(st.gCF7000Change);
    // PayChangeByCF7000 settles it with the payout it reports.
    Timer21().setEnabled(true);
}

void Cash::PayChangeByNriValidator(ChangeWork& w) {
    Station& s = station();
    auto& st = s.state();
    const auto& set = s.settings();
    st.gNRICoinState = "Payout_Coin";
    const int16_t c = w.capped("Timer9_Timer NRI validator");
    const bool mine = c > 0 && !w.planned;
    w.plan(c);
    // The library's payout blocks while the coins go out: a station stopped inside it knows the
    // change may have gone, and never writes it down as not paid.
    if (mine) s.reporting().ChangePaying(0, c, "paid by the NRI validator's library");
    const auto r = static_cast<int16_t>(nri().setpaymentmanager(1, 0, c * 100, 0));
    // What the library says it did not pay (a failed call pays nothing) is short.
    const int nriPaid = std::max(r / 100, 0);
    const auto act = mine && c > 0 ? ShortfallAct("Timer9_Timer NRI payout", c, nriPaid)
                                   : std::optional<OutsideAct>();
    if (mine) s.reporting().ChangePaid(nriPaid, act);
    if (c > 0) w.shortfall += RecordChangeShortfall("Timer9_Timer NRI payout", c, nriPaid);
    const std::string message = AddCoinLog7000Name() + "0?0?0?0?" + std::to_string(r / 100) + "?" +
                                TransactionId() + "?繳費" + std::to_string(set.gMachineID) + "?OK";
    if (mine) s.reporting().ActGoing({OutsideAct::Kind::ChangeMessage, nriPaid, message});
    const bool sent = s.reporting().SendChangeMessage(message, "Timer9_Timer", TransactionId());
    if (mine) s.reporting().ChangeReported();
    if (sent) s.Delay(0.25);
}

void Cash::PayChangeByHoppersAndReport(ChangeWork& w) {
    auto& screen = station().screen();
    const std::string paid = MSComm17().isOpen() ? std::string() : PayChangeByHoppers("", "");
    if (!paid.empty() || w.hopperAsked > 0) {
        // Sent also when the hoppers paid nothing, so the server learns what really went out.
        const int v = static_cast<int>(std::nearbyint(Val(paid)));
        const int uncertain = paid.empty() ? 0 : HoppersUncertain();
        // The driver is sent to the staff for change that may not have come out as well.
        w.shortfall +=
            ReportHopperChange(TransactionId(), screen["Lab_Mode"].caption(),
                               "Timer9_Timer hoppers", w.hopperAsked, v, true, uncertain) +
            uncertain;
    }

    if (w.payoutDeviceGone && paid.empty() && w.hopperAsked == 0)
        SendAddCoinLog(AddCoinLogMessage(screen["Lab_Mode"].caption(), TransactionId(), 0), 0, true,
                       "Timer9_Timer");
}

void Cash::SendCompletionPaymentReport() {
    Station& s = station();
    auto& st = s.state();
    auto& screen = s.screen();
    // The card panel left up (the iPass payment opens by itself) is no card payment: the card's
    // report goes only when a stored-value card paid.
    if (!screen["frm_Touch.Picture2"].visible() || st.gCardPayMoney <= 0) {
        s.reporting().SendPayInfoCash();
        if (screen["frm_Touch.Picture2"].visible()) s.ipass().Timer_IPass().setEnabled(true);
    } else {
        if (st.gCardPayType == 0) s.reporting().SendPayInfoIPass();
        if (st.gCardPayType == 1) s.reporting().SendPayInfoEasyCard();
        s.ipass().Timer_IPass().setEnabled(true);
    }
}

std::string Cash::AddCoinLogMessage(const std::string& mode, const std::string& id, int paid) {
    return MessageNameByMode(mode, "AddCoinLog?", "AddCoinLog2?", "AddCoinLog3?") +
           std::to_string((paid / 10) * 10) + "?" + id + "?" + std::to_string(paid % 10) + "?繳費" +
           std::to_string(station().settings().gMachineID) + "?OK";
}

int Cash::ReportHopperChange(const std::string& id, const std::string& mode, std::string_view where,
                             int asked, int paid, bool journaled, int uncertain) {
    Station& s = station();
    // Written down before the report's waits, so a stop inside them loses neither; the
    // shortfall's line follows its record, and the report's record ends it. With nothing short
    // and the link up, nothing waits before the report goes: this record is its act.
    const std::string message = AddCoinLogMessage(mode, id, paid);
    const auto shortAct = ShortfallActOf(id, where, asked - uncertain, paid);
    const bool tells = ChangeReportTells(paid, uncertain);
    auto act = shortAct;
    if (!act && tells && s.server().Winsock1().state() == kSockConnected)
        act = OutsideAct{OutsideAct::Kind::ChangeMessage, paid, message};
    if (journaled) s.reporting().ChangePaid(paid, act, !tells);
    const int short_ = shortAct ? RecordChangeShortfallOf(id, where, asked - uncertain, paid) : 0;
    if (!tells) {
        // Nothing surely went out of a payout that may have: the uncertain line holds it.
        if (journaled && shortAct) s.reporting().ActDone();
        return short_;
    }
    // Sent under the procedure that paid it: the first word of where.
    SendAddCoinLog(message, paid, journaled, where.substr(0, where.find(' ')));
    return short_;
}

void Cash::SendAddCoinLog(const std::string& message, int paid, bool journaled,
                          std::string_view source) {
    Station& s = station();
    auto& server = s.server();
    server.ReconnectBeforeSend(server.Winsock1(), 0.5);
    if (journaled) s.reporting().ActGoing({OutsideAct::Kind::ChangeMessage, paid, message});
    const bool sent = s.reporting().SendChangeMessage(message, source,
                                                      ReSendStore::ChangeMessagePayment(message));
    if (journaled) s.reporting().ChangeReported();
    if (sent) s.Delay(0.25);
}

void Cash::SendRecoveredMoneyMessages(const OpenPayment& open) {
    Station& s = station();
    // The money messages the stopped station had made and not yet sent go now, each once, in
    // the order they were made.
    for (const std::string& message : open.pendingMessages) {
        // Change messages wait in ReSend for the report instead.
        if (ReSendStore::IsChangeMessage(message)) continue;
        const auto f = SplitFields(message);
        const int amount = f.size() > 2 ? static_cast<int>(Val(f[2])) : 0;
        // A note's paper-log line comes with its message, as at its credit.
        if (message.starts_with("AddPaperCoin") && f.size() > 1) {
            noteValidator().SendNoteAct(open.snap.mode, f[1], amount, message,
                                        "RecoverOpenPayment");
            continue;
        }
        s.reporting().ActGoing({OutsideAct::Kind::MoneyMessage, amount, message});
        SendOrRecord(message, "RecoverOpenPayment");
        s.reporting().ActDone();
    }
}

// The journal went in the wait for the link (another payment came): its money messages were
// written down as not sent with it, and none goes now.
void Cash::LeftInTheWait(const std::vector<std::string>& pending) {
    for (const std::string& message : pending) station().reporting().WrittenDownWhenLeft(message);
}

void Cash::ReportRecoveredChange() {
    Station& s = station();
    auto& server = s.server();
    if (const OpenPayment* resumed = s.reporting().ResumablePayment()) {
        // Still taking money: what it had credited and not yet sent goes now; the payment itself
        // is taken back once the devices are open.
        if (resumed->pendingMessages.empty()) return;
        const std::vector<std::string> pending = resumed->pendingMessages;
        server.ReconnectBeforeSend(server.Winsock1(), 1.0);
        if (const OpenPayment* still = s.reporting().ResumablePayment()) {
            SendRecoveredMoneyMessages(OpenPayment(*still));
        } else {
            LeftInTheWait(pending);
        }
        return;
    }
    if (!s.reporting().RecoveredChange()) return;
    const std::vector<std::string> pending = s.reporting().RecoveredChange()->pendingMessages;
    server.ReconnectBeforeSend(server.Winsock1(), 1.0);
    // Everything from here on happens without a wait; each act is on disk before it happens,
    // so a second stop repeats none of it.
    const OpenPayment* found = s.reporting().RecoveredChange();
    if (!found) return LeftInTheWait(pending);
    const OpenPayment open = *found;
    SendRecoveredMoneyMessages(open);
    // Money taken after the change and not yet paid back: it is not paid back after a stop, it
    // is written down once as change not paid. A stopped station may have written a line while
    // its journal could not say so (the disk full): each amount is written down once. The late
    // money's lines carry their own source, so a late coin and change of one amount are two.
    if (open.lateOwed > 0) {
        const auto act = ShortfallActOf(open.snap.id, kLateMoneyWhere, open.lateOwed, 0);
        const bool journaled = s.reporting().LateOwedWrittenDown(open.snap.id, open.lateOwed, act);
        if (ShortfallsWrittenWhileJournalDown(open.snap.id, open.lateOwed, 0, kLateMoneyWhere) == 0)
            RecordChangeShortfallOf(open.snap.id, kLateMoneyWhere, open.lateOwed, 0);
        if (journaled) s.reporting().ActDone();
    }
    // Change owed, or money owed back that the changer had been handed when it stopped (a coin
    // after the report owes no change of the payment's own). A site with no payout device owes
    // no device's change.
    const bool owed = open.changeAsked > 0 || (open.changeOwed > 0 && PayoutDeviceFitted());
    if (!open.changeSettled && owed) {
        const int paid = std::max(open.changePaid, 0);
        const int asked = open.changeAsked >= 0 ? open.changeAsked : open.changeOwed;
        if (!open.shortRecorded) {
            if (const auto act = ShortfallActOf(open.snap.id, "RecoverOpenPayment", asked, paid))
                s.reporting().ActGoing(*act);
            if (ShortfallsWrittenWhileJournalDown(open.snap.id, asked, paid) ==
                ShortfallsWrittenWhileJournalDown(open.snap.id, asked, paid, kLateMoneyWhere))
                RecordChangeShortfallOf(open.snap.id, "RecoverOpenPayment", asked, paid);
        }
        const std::string message = AddCoinLogMessage(open.snap.mode, open.snap.id, paid);
        s.reporting().ActGoing({OutsideAct::Kind::ChangeMessage, paid, message});
        s.reporting().SendChangeMessage(message, "RecoverOpenPayment", open.snap.id);
    }
    s.reporting().RecoveredChangeSettled();
}

std::string Cash::AddCoinLog7000Name() {
    return AddCoinLog7000Name(station().screen()["Lab_Mode"].caption());
}

std::string Cash::AddCoinLog7000Name(const std::string& mode) {
    return MessageNameByMode(mode, "AddCoinLog7000?", "AddCoinLog70002?", "AddCoinLog70003?");
}

namespace {

// The payout devices in the order the completion's change blocks try them (WorkOutChange): the
// first one fitted is handed the whole change, each later one 0.
struct PayoutDevice {
    std::string_view name;
    bool (*fitted)(const Settings&);
};
constexpr PayoutDevice kPayoutDevices[] = {
    {"the change hoppers", [](const Settings& s) { return PortFitted(s, "MSComm7"); }},
    {"the integrated coin machine", [](const Settings& s) { return PortFitted(s, "MSComm14"); }},
    {"the CF7000 coin changer", [](const Settings& s) { return PortFitted(s, "MSComm17"); }},
    {"the NRI coin machine", [](const Settings& s) { return s.gEnNRI != 0; }},
};

}  // namespace

bool Cash::PayoutDeviceFitted() {
    const Settings& set = station().settings();
    return std::ranges::any_of(kPayoutDevices, [&](const auto& d) { return d.fitted(set); });
}

void Cash::SayPayoutDevices() {
    const Settings& set = station().settings();
    std::vector<std::string_view> fitted;
    for (const auto& d : kPayoutDevices)
        if (d.fitted(set)) fitted.push_back(d.name);
    if (fitted.size() < 2) return;
    std::string text = "payout devices fitted: ";
    for (size_t i = 0; i < fitted.size(); ++i)
        text += std::string(i ? ", " : "") + std::string(fitted[i]);
    // The hoppers' payout runs only where the changer's port is closed: handed the change
    // beside the changer, they pay none of it, and the changer is handed 0.
    const bool nonePays = PortFitted(set, "MSComm7") && PortFitted(set, "MSComm17");
    if (nonePays) {
        text +=
            "; the change goes to the change hoppers, which pay nothing beside the CF7000 coin "
            "changer: no change is paid (fit one payout device)";
    } else {
        text += "; the change is paid by " + std::string(fitted.front()) +
                ", the others are handed none";
    }
    station().SayAtStart("SayPayoutDevices", text);
}

int Cash::ChangeShortfall(std::string_view where, int asked, int paid, bool tellDriver) {
    const int short_ = RecordChangeShortfall(where, asked, paid);
    if (short_ > 0 && tellDriver)
        station().ui().ShowMessage("找零不足" + std::to_string(short_) + "元  請洽服務人員");
    return short_;
}

int Cash::RecordChangeShortfall(std::string_view where, int asked, int paid) {
    return RecordChangeShortfallOf(TransactionId(), where, asked, paid);
}

std::string ShortfallDescription(const std::string& id, int asked, int paid) {
    return " change not paid: " + id + " asked " + std::to_string(asked) + " paid " +
           std::to_string(paid) + " short " + std::to_string(asked - paid);
}

int Cash::RecordChangeShortfallOf(const std::string& id, std::string_view where, int asked,
                                  int paid) {
    const int short_ = asked - paid;
    if (short_ <= 0) return 0;
    Station& s = station();
    s.AddList3Debug(" -9 " + std::string(where) + " change short " + std::to_string(short_));
    s.WriteDown(kShortfallLogNumber, where, ShortfallDescription(id, asked, paid));
    return short_;
}

int Cash::ShortfallsWrittenWhileJournalDown(const std::string& id, int asked, int paid,
                                            std::string_view where) {
    // A stopped station may have written the line while its journal could not say so (the disk
    // full): the restart writes each amount down once. Lines from before the journal went down,
    // or from a time it was back, are the journal's to know. The write-down reserve knows which
    // came in between; the error log, which outside text reaches too, does not decide it.
    if (asked - paid <= 0) return 0;
    return station().ownLogs().WrittenDownSinceJournalDown(kShortfallLogNumber, where,
                                                           ShortfallDescription(id, asked, paid));
}

std::optional<OutsideAct> Cash::ShortfallAct(std::string_view where, int asked, int paid) {
    return ShortfallActOf(TransactionId(), where, asked, paid);
}

std::optional<OutsideAct> Cash::ShortfallActOf(const std::string& id, std::string_view where,
                                               int asked, int paid) {
    if (asked - paid <= 0) return std::nullopt;
    // The day of the error log it is written in, and what makes its line (the line itself is not
    // repeated: the journal's lines go into the log too).
    return OutsideAct{OutsideAct::Kind::Shortfall, asked - paid,
                      ShortfallActText({ErrorLogDay(station().loop().now()), asked, paid,
                                        std::string(where), id})};
}

void Cash::Timer13_Timer() {
    auto& screen = station().screen();
    if (Val(screen["Label33"].caption()) == 0 && !screen["Frame1"].visible()) {
        MSComm15().setRts(false);
        Timer13().setEnabled(false);
    }
}

void Cash::ChangerPayingBack(bool under) {
    mChangerPaying = under;
    if (!under) CompletionStepEnded();
}

void Cash::Timer21_Timer() {
    Timer21().setEnabled(false);
    // The changer's payout is the last step of the completion: it reports under its payment.
    ChangerPayingBack(true);
    const ScopeExit paying([this] { ChangerPayingBack(false); });
    cf7000().PayChangeByCF7000(station().state().gCF7000Change);
}

}  // namespace ps
