// The server's fee reply "StartPay", which turns the idle station into one that takes a payment,
// and its remote payout "RemotePayCoin". The fields are checked before anything changes, so a
// message that cannot be taken leaves no half-open payment behind.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "cash/acceptance_order.h"
#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/coin_acceptor.h"
#include "cash/integrated_coin_machine.h"
#include "cash/note_validator.h"
#include "cash/text_report.h"
#include "cash/token_acceptor.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/sites_place.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "platform/text_codec.h"
#include "printing/printing.h"
#include "reporting/reporting.h"
#include "station/pay_recording.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

constexpr int kHopperWaitPolls = 20;  // at the start of a payment: 2 s per hopper

// A number written out in full: blanks around it, a sign, digits with at most one point.
bool IsNumericText(std::string_view t) {
    size_t i = 0;
    auto blanks = [&] {
        while (i < t.size() && t[i] == ' ') ++i;
    };
    blanks();
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool digit = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') {
            digit = true;
        } else if (t[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    blanks();
    return digit && i == t.size();
}

// What the recorder may get as its argument: letters, digits, "-" and "_", nothing that a
// program could read as an option or a path.
bool SafeRecorderArgument(std::string_view code) {
    if (code.empty() || code.front() == '-') return false;
    for (char c : code) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A pay code the reports and the open payment can carry whole: not empty, no control byte.
bool UsablePayCode(std::string_view code) {
    if (code.empty()) return false;
    for (const char c : code) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// The reports, the stored reports and PayOpen carry the pay code in Big5: a code with bytes that
// were no Big5 character on the wire would come back to the car park changed, and it could not
// match the report to its car.
bool HoldsInBig5(std::string_view code) {
    return Utf8ToBig5(code).substituted == 0;
}

// The largest fee the station takes: amounts are whole dollars in 32 bits.
constexpr int64_t kLargestFee = std::numeric_limits<int32_t>::max();

// A fee is a whole number of dollars written in digits, from 0 to the largest fee: a sign, a
// point, an exponent or a letter makes a fee the station cannot pay change against.
bool UsableFee(std::string_view fee) {
    if (fee.empty() || fee.size() > 20) return false;
    int64_t value = 0;
    for (const char c : fee) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kLargestFee) return false;
    }
    return true;
}

// The fields as the log shows them: joined as they came, quoted.
std::string LoggedFields(const std::vector<std::string>& f) {
    std::string text;
    for (size_t i = 0; i < f.size(); ++i) {
        if (i) text += "?";
        text += f[i];
    }
    return QuotedOutside(text);
}

}  // namespace

bool Cash::StartPayFieldsUsable(const std::vector<std::string>& f, bool fromCentralServer) {
    Station& s = station();
    auto refuse = [&](const std::string& why) {
        const std::string text = LoggedFields(f);
        s.AddList3Debug(" -11 StartPay refused: " + why);
        s.WrErrLog(-11, "StartPay", " refused, " + why + ": " + text);
        return false;
    };
    if (f.size() < 10) return refuse("fields 1 to 9 missing");
    // The pay code names the payment in every report and in PayOpen: a control byte there would
    // be taken out of the record a restart reads back, and the payment lost with it.
    if (!UsablePayCode(f[1])) return refuse("pay code empty or with control characters");
    if (!HoldsInBig5(f[1])) return refuse("pay code with bytes that are no Big5 character");
    // Only the central server's fee mode carries the fee item; the second host never sends it.
    if (fromCentralServer && f[3] == texts::kFeeMode && f.size() < 11)
        return refuse("fee item missing");
    if (!IsNumericText(f[2]) || std::fabs(Val(f[2])) > 1e8)
        return refuse("parking minutes not a number");
    if (!IsNumericText(f[6])) return refuse("rebate factor not a number");
    if (!UsableFee(f[4]))
        return refuse("fee not a whole number from 0 to " + std::to_string(kLargestFee));
    // A payment with money in that the server has not had yet is never overwritten.
    if (UnreportedMoneyOnScreen()) {
        return refuse("payment " + EscapedOutside(s.screen()["Lab_ID"].tag()) +
                      " has money in that is not reported");
    }
    return true;
}

void Cash::StartPay(const std::vector<std::string>& f, bool fromCentralServer) {
    // A stop is finishing the payment under way and then ends the program: a payment opened now
    // would be ended at once by it, reported as having taken nothing while a coin may be on its
    // way. The car park asks the started station again.
    if (StopUnderWay()) {
        Station& s = station();
        const std::string code = f.size() > 1 ? LoggedFields({f[1]}) : std::string();
        s.AddList3Debug(" -11 StartPay refused, the station is stopping: " + code);
        s.WrErrLog(-11, "StartPay", " refused, the station is stopping: " + code);
        return;
    }
    // Money sent before this fee came is the screen's it was sent under, never the fee's: it is
    // credited (or shown as the hardware test's, or written down) before anything below looks at
    // the payment on the screen.
    HandleMoneyOnItsWay();
    // The payment on the screen is still completing (its change, its reports) or waits for an
    // answer: the next fee waits for it, so nothing of the one is read from or written to the
    // other. Fees that came before this one are served first.
    if (StartPayMustWait() || (!mHeldStartPays.empty() && !mServingHeld)) {
        HoldStartPay(f, fromCentralServer);
        ServeHeldStartPays();
        return;
    }
    if (!StartPayFieldsUsable(f, fromCentralServer)) return;
    if (!StartPayJournalReady(f)) return;
    const auto& set = station().settings();

    ResetCardPayment(fromCentralServer);
    const std::string& payCode = f[1];
    // The last payment's, should this one be refused below: a coin of that payment still on its
    // way is that payment's, never one that never opened.
    const std::string lastPayId = mLastPayId;
    FillPaymentLabels(f, fromCentralServer);
    if (!PaymentOpenedOnDisk(payCode, lastPayId)) return;
    StartPaymentCountdown();
    if (set.gEnPayRecord == 1) StartPayRecording(payCode);
    station().ui().PlayVoice("11.mp3");
    SwitchCashAcceptorsOn();
    CheckChangeSideAtStartPay();
    QueryIntegratedCoinAcceptor();
    ArmDiscountCardReader();
    OfferCardsOnTouchForm(fromCentralServer);
}

bool Cash::StartPayJournalReady(const std::vector<std::string>& f) {
    Station& s = station();
    // Money the station cannot write down is not taken: no payment opens, no acceptor goes on.
    // Nor does one open over the last payment's report while the journal is its only copy: it
    // is refused before the screen is its, so money of the last payment still on its way is
    // credited to that payment as it stands.
    if (!s.reporting().JournalWritable() || !s.reporting().JournalFreeForNextPayment()) {
        s.AddList3Debug(" -11 StartPay refused, the open payment cannot be written: " +
                        EscapedOutside(f[1]));
        s.WrErrLog(-11, "StartPay",
                   " refused, the open payment cannot be written: " + EscapedOutside(f[1]));
        s.ui().ShowMessage(std::string(kJournalDownMessage));
        return false;
    }
    return true;
}

void Cash::ResetCardPayment(bool fromCentralServer) {
    Station& s = station();
    auto& st = s.state();
    auto& screen = s.screen();
    if (fromCentralServer) st.gStopIPassPoll = false;
    s.ipass().Timer31().setEnabled(false);
    st.mFeeReceived = true;
    s.easyCard().mEMRetryCount = 0;
    st.gCardPaid = st.gCardPayStarted = st.gIPassDeductOK = false;
    st.gCardPayMoney = 0;
    if (st.gCardReaderBusy) screen["Lab_InPut"].setCaption("感應卡繳費");
}

void Cash::FillPaymentLabels(const std::vector<std::string>& f, bool fromCentralServer) {
    Station& s = station();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();

    const std::string& payCode = f[1];
    screen["Lab_ID"].setCaption(payCode);
    screen["Lab_ID"].setTag(payCode);
    st.gPayCode = payCode;
    mLastPayId = payCode;

    const auto minutes = static_cast<int64_t>(std::nearbyint(Val(f[2])));
    st.gLogInDate = s.loop().now().plusMs(-minutes * 60000);
    screen["Lab_LogInT"].setCaption(std::to_string(minutes % 60));
    screen["Lab_LogInTH"].setCaption(std::to_string(minutes / 60));
    st.gLogInTime = f[9];
    s.eInvoice().mCarrierMobile.clear();
    s.eInvoice().mCarrierCert.clear();
    if (fromCentralServer) {
        screen["Lab_TWPay_Money"].setCaption("");
        if (screen["frm_Touch.WebBrowser1"].visible())
            screen["frm_Touch.WebBrowser1"].setTop(20000);
    }
    if (set.g680bCom != 0 && set.gAutoSearchCard) {
        s.tickets().Timer30().setEnabled(false);
        s.tickets().Timer30().setInterval(5000);
    }

    const std::string& mode = f[3];
    if (mode == "特殊制") {
        screen["Lab_LogInT"].setCaption("---");
        screen["Lab_LogInTH"].setCaption("---");
    }
    screen["Lab_Mode"].setCaption(mode);
    screen["Lab_Pay"].setCaption(f[5]);
    screen["Lab_Pay"].setTag(f[5]);
    screen["Label33"].setCaption("0");
    screen["Lab_NeedPay2"].setCaption(mode == "特殊制" ? NumberText(Val(f[4])) : f[4]);
    screen["Lab_NeedPay"].setCaption(NumberText(Val(f[4]) - Val(f[5])));
    screen["Lab_Discount"].setCaption(NumberText(Val(f[7])));
    screen["Label74"].setCaption(NumberText(Val(f[8])));
    // The fee item of the receipt; the second host leaves the last central one standing.
    if (fromCentralServer) screen["Label8"].setTag(mode == texts::kFeeMode ? f[10] : std::string());

    // The rebate factor is a single-precision number, written back the way the station writes one.
    const auto factor = static_cast<float>(Val(f[6]));
    screen["Lab_Rebate"].setCaption(
        factor != 1.0f ? NumberText(static_cast<float>(factor * 10.0f)) + "折優惠" : "");
}

bool Cash::PaymentOpenedOnDisk(const std::string& payCode, const std::string& lastPayId) {
    Station& s = station();
    auto& st = s.state();
    auto& screen = s.screen();
    // On disk before any acceptor goes on: a station stopped from here on takes the payment back
    // at its next start, and a coin it reads then is credited to it. A payment that cannot be
    // written down takes no money.
    if (!s.reporting().PaymentOpened()) {
        s.AddList3Debug(" -11 StartPay refused, the open payment cannot be written: " +
                        EscapedOutside(payCode));
        s.WrErrLog(-11, "StartPay",
                   " refused, the open payment cannot be written: " + EscapedOutside(payCode));
        screen["Lab_ID"].setCaption("");
        screen["Lab_ID"].setTag("");
        st.gPayCode.clear();
        mLastPayId = lastPayId;
        // No payment is open: an acceptor the last payment left on takes nothing for this one.
        CloseCoinAndPaper();
        s.ui().ShowMessage(std::string(kJournalDownMessage));
        return false;
    }
    return true;
}

void Cash::StartPaymentCountdown() {
    Station& s = station();
    auto& st = s.state();
    const auto& set = s.settings();
    s.ui().Timer_ReSetOff();
    // A caption clearing still pending from the last payment (the token's free hours) must not
    // clear this one.
    s.ui().Timer22().setEnabled(false);
    st.gCoinTimeLeft = set.gCoinTime;
    // A fee that comes while the operator's hardware test runs ends the test: from now on the
    // coins and notes are the driver's, credited to this payment, never shown as the test's.
    if (Timer_CheckCoinHD().enabled()) EndHardwareTestForPayment();
    Timer2().setEnabled(true);
    st.Lock = true;
    st.gPaySession = true;
    mCoinStop = false;
    st.gChange100 = 0;
    st.gChange10 = 0;
    for (size_t i = 0; i < mCoinLines.size(); ++i)
        SayLineCleanForPayment(s, CoinHandlerName(kCoinAcceptors[i]), "coin",
                               mCoinLines[i].paymentOpens());
    noteValidator().PaymentOpens();
    tokenAcceptor().PaymentOpens();
}

void Cash::SwitchCashAcceptorsOn() {
    // The coin side of every "all on": the note validator goes on only once a change device has
    // answered (CheckChangeSideAtStartPay, QueryIntegratedCoinAcceptor).
    WalkAcceptors(AcceptanceWalk::CoinsOn, kAcceptOn);
}

void Cash::QueryIntegratedCoinAcceptor() {
    Station& s = station();
    const auto& set = s.settings();
    auto& screen = s.screen();
    if (MSComm15().isOpen()) MSComm15().setRts(true);
    if (MSComm14().isOpen()) {
        if (set.gOpenPaperCoin != 0) SendCom3(kAcceptOn);
        screen["Label65"].setCaption("");
        s.Delay(1);
        // A stop asked in that second: the machine is not started for a payment that is ending.
        if (!StopAsked()) newCoin().Start();
    }
}

void Cash::ArmDiscountCardReader() {
    Station& s = station();
    const auto& set = s.settings();
    auto& screen = s.screen();
    if (set.gC310com != 0 && s.tickets().mC310Handle != 0) {
        const double granted = Val(screen["Lab_Discount"].caption());
        if (set.gEnDiscountOnce == 1 ? granted == 0 : granted < set.gTokenMaxHour)
            s.tickets().StartC310Reader();
    }
}

void Cash::OfferCardsOnTouchForm(bool fromCentralServer) {
    Station& s = station();
    const auto& set = s.settings();
    auto& screen = s.screen();
    // The card choice on the touch form, for each card reader that is there.
    struct CardChoice {
        SerialPort& reader;
        const char* status;
        const char* button;
    };
    const CardChoice choices[] = {{s.ipass().MSComm18(), "Label77", "frm_Touch.Command1"},
                                  {s.easyCard().MSComm_EM(), "Label81", "frm_Touch.Command5"}};
    for (const auto& c : choices) {
        if (!screen["frm_Touch"].visible() || !c.reader.isOpen()) continue;
        Control& panel = screen["frm_Touch.Picture1"];
        panel.setLeft(8);
        panel.setTop(104);
        panel.setVisible(true);
        screen["frm_Touch.Picture3"].setVisible(!panel.visible());
        s.ui().ShowCardPrompt();
        if (screen[c.status].caption() != "正常") screen[c.button].setVisible(false);
    }
    if (s.ipass().MSComm18().isOpen() && set.gForceIPass == 1)
        s.ipass().Timer_ForceIPass().setEnabled(true);
    if (set.gEnGif == 1) {
        ShowPicture("PictureG1",
                    set.gIPassCom != 0 ? "gif/Metal_EMoney.gif" : "gif/Metal_Money.gif");
    }
    // A monthly rent the second host starts with money already paid takes no card choice.
    if (!fromCentralServer && screen["Lab_Mode"].caption() == texts::kMonthlyMode &&
        Val(screen["Lab_Pay"].caption()) != 0)
        screen["frm_Touch.Picture1"].setVisible(false);
}

void Cash::CheckChangeSideAtStartPay() {
    Station& s = station();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();

    if (MSComm7().isOpen() || MSComm17().isOpen()) {
        st.gPayCoinReS.clear();
        bool ready = false;
        if (MSComm7().isOpen()) {
            // A payout under way keeps the hoppers; their last known state stands meanwhile.
            ready = mHopperBusy ? !st.gPayCoinPause : AskHopperReady(1, kHopperWaitPolls);
        }
        ready = ready || (MSComm17().isOpen() && screen["Label36"].caption() != "異常");
        if (ready) {
            ShowChangeReady(1, HopperCheck::StartPay);
            if (set.gOpenPaperCoin != 0) SendCom3(kAcceptOn);
            st.gPayCoinPause = false;
        } else {
            ShowChangeNotReady(1, HopperCheck::StartPay);
            if (!st.gPayCoinPause) {
                st.gPayCoinPause = true;
                s.printing().SendNoCoinWarning();
            }
        }
    }
    if (MSComm16().isOpen()) {
        st.gPayCoin5ReS.clear();
        const bool ready = mHopperBusy ? !st.gPayCoin5Pause : AskHopperReady(2, kHopperWaitPolls);
        if (ready) {
            ShowChangeReady(2, HopperCheck::StartPay);
            if (set.gOpenPaperCoin != 0) SendCom3(kAcceptOn);
            st.gPayCoin5Pause = false;
        } else {
            ShowChangeNotReady(2, HopperCheck::StartPay);
            if (!st.gPayCoin5Pause) {
                st.gPayCoin5Pause = true;
                s.printing().SendNoCoinWarning();
            }
        }
    }
}

void Cash::StartPayRecording(const std::string& payCode) {
    // A recording that cannot start never stops the payment: the failure is logged and the
    // payment goes on.
    Station& s = station();
    const auto& cfg = s.platformConfig();
    const std::filesystem::path folder = cfg.recordingFolder();
    const Folder recordings = OpenRecordingFolder(s, "StartPay", true);
    if (!recordings.ok()) {
        if (!recordings.refused)
            s.WrErrLog(-12, "StartPay",
                       " recording folder not made: " + QuotedOutside(folder.string()));
        return;
    }
    // The marker tells a running recorder to stop; a new recording starts without it.
    if (::unlinkat(recordings.fd(), kRecordingStopMarker, 0) != 0 && errno != ENOENT) {
        s.WrErrLog(-12, "StartPay",
                   " recorder stop marker not removed: " + QuotedOutside(folder.string()));
        return;
    }
    // Run as the site named it, and only where the site's owners put it there.
    const std::filesystem::path named = cfg.folder("PayRecorder", "StartSR.vbs");
    const SitesPlace program = OpenSitesPlace(named, s.home(), SitesUse::Program);
    if (program.refused) {
        s.SayNotSitesWord("StartPay", named, program.why, "no payment is recorded");
        return;
    }
    std::vector<std::string> args;
    if (SafeRecorderArgument(payCode)) {
        args.push_back(payCode);
    } else {
        s.WrErrLog(-12, "StartPay",
                   " pay code not passed to the recorder: " + EscapedOutside(payCode));
    }
    std::string why;
    if (!program.ok() || !s.platform().launcher().startDetached(program, args, why)) {
        s.AddList3Debug(" -12 StartPay recorder not started");
        s.WrErrLog(-12, "StartPay",
                   " recorder not started: " + QuotedOutside(named.string()) + " (" +
                       (program.ok() ? why : program.why) + ")");
    }
}

void Cash::cmdStartPay(const ServerCommand& c) {
    if (!mReady) {
        // The start-up is still under way (its waits let the link's messages in): the idle
        // screen it ends with would wipe a payment opened now. Served once the station is ready.
        Station& s = station();
        s.AddList3Debug(" -11 StartPay held until the station is ready: " +
                        LoggedFields(c.fields()));
        s.WrErrLog(-11, "StartPay",
                   " held until the station is ready: " + LoggedFields(c.fields()));
        mStartPaysBeforeReady.push_back({c.fields(), c.isCentral()});
        return;
    }
    StartPay(c.fields(), c.isCentral());
}

void Cash::cmdRemotePayCoin(const ServerCommand& c) {
    RemotePayCoin(c.fields(), c.isCentral());
}

void Cash::RemotePayCoin(const std::vector<std::string>& f, bool fromCentralServer) {
    Station& s = station();
    auto& st = s.state();
    auto refuse = [&](const std::string& why) {
        s.AddList3Debug(" -13 RemotePayCoin refused: " + why);
        s.WrErrLog(-13, "RemotePayCoin", " refused, " + why + ": " + LoggedFields(f));
    };
    if (f.size() < 5) return refuse("fields missing");
    const double amount = std::nearbyint(Val(f[1]));
    if (amount < std::numeric_limits<int16_t>::min() ||
        amount > std::numeric_limits<int16_t>::max()) {
        return refuse("amount out of range");
    }
    if (!IsNumericText(f[4])) return refuse("station number not a number");
    const auto n = static_cast<int16_t>(amount);
    const bool forUs = Val(f[4]) == s.settings().gMachineID;

    if (MSComm7().isOpen() && (fromCentralServer || forUs)) {
        if (mHopperBusy) {
            refuse("the hoppers are busy");
            // What was asked is paid by nobody: the car park hears it, as from a payout.
            if (forUs && n > 0) SendHopperRemoteReport(0, f[2], f[3]);
        } else {
            st.gChange100 = st.gChange10 = st.gChange5 = 0;
            if (forUs) {
                if (n > 0) {
                    st.gChange100 = static_cast<int16_t>(n / 100);
                    st.gChange10 = static_cast<int16_t>(((n % 100) / 10) * 10);
                    st.gChange5 = static_cast<int16_t>(((n % 10) / 5) * 5);
                    st.gChangeDue = true;
                }
                const std::string paid = PayChangeByHoppers(f[2], f[3]);
                // An order not confirmed in its wait is written down as uncertain, not short.
                if (n > 0)
                    RecordChangeShortfall(
                        "RemotePayCoin " + QuotedOutside(f[2]) + " " + QuotedOutside(f[3]),
                        n - (paid.empty() ? 0 : HoppersUncertain()), static_cast<int>(Val(paid)));
            }
        }
    }
    if (MSComm17().isOpen() && forUs) cf7000().PayChangeByCF7000Remote(n, f[2], f[3]);
}

}  // namespace ps
