/*
 * Handles the server's payment acknowledgement ("RePayInfo" and its Mifare form) on either link.
 * ParseAckStatus reads the status field, and Planner turns the fields plus an AckSituation
 * snapshot of screen, settings and device state into an ordered list of AckSteps without touching
 * the station. AckRun first checks for an open, unreported payment and may stop there; otherwise
 * it acknowledges, plans, performs the steps under the station's guard until one returns false,
 * and then runs the closing steps that release readers and tickets. The returned vector lists the
 * steps actually carried out, closing steps included, and the AckVariant picks the per-command
 * behaviour.
 */
#include "server/payment_ack.h"

#include <array>
#include <functional>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

// Compared with the Lab_Mode caption to choose the car-wash texts, voices and the no-ticket
// handling in the planner.
constexpr std::string_view kModeCarWash = "洗車業務";

constexpr std::string_view kVoiceMore = "13.mp3";  // paid, a receipt or e-invoice follows
constexpr std::string_view kVoiceOwing = "14.mp3";
constexpr std::string_view kVoicePaid = "15.mp3";
constexpr std::string_view kVoiceCarWashPaid = "115.mp3";

// Codes not in kStatusCodes, such as "1" or an empty field, fall through ParseAckStatus to Owing.
struct StatusCode {
    std::string_view code;
    AckStatus status;
};
constexpr std::array<StatusCode, 3> kStatusCodes{{
    {"0", AckStatus::Paid},
    {"2", AckStatus::PaidNoHandOver},
    {"3", AckStatus::FreePeriod},
}};

// What a customer text carries between its two fixed parts.
enum class Fill : uint8_t { None, Minutes, AmountDue };
// A shown text is head, then the fill, then tail. Minutes come from the message's minutes field
// and AmountDue from the Lab_NeedPay caption. For example, kLeave with minutes "15" gives "您已繳清費用
// 請於15分鐘內離場".
struct AckText {
    std::string_view head;
    Fill fill;
    std::string_view tail;
};
// Each enumerator indexes kTexts, so this order must match the rows of kTexts one for one.
enum Text : uint8_t {
    kWaitText,        // after "LogOut?"
    kLeaveFour,       // space-number layout: always four minutes
    kFeePaid,         // fee mode
    kMonthlyPaid,     // monthly rent is extended
    kLeave,           // the minutes the server gave
    kCarWashService,  // car wash, no receipt printer
    kLeaveReceipt,    // the minutes and the receipt offer
    kCarWashReceipt,  // car wash and the receipt offer
    kCarWashPaid,
    kFreePeriod,
    kOweParking,
    kOweCarWash,
    kOweMonthly,
};
constexpr std::array<AckText, 13> kTexts{{
    {"傳送資料至系統\r\n請您稍待一會兒", Fill::None, ""},
    {"您已繳清費用  請於4分鐘內離場", Fill::None, ""},
    {"您已繳清此筆費用", Fill::None, ""},
    {"您已繳清月租費用，系統將自動延展您的租期，有任何問題請電洽客服，謝謝。", Fill::None, ""},
    {"您已繳清費用  請於", Fill::Minutes, "分鐘內離場"},
    {"您的洗車費用已繳清.\r\n洗車服務將於預定時間內完成.", Fill::None, ""},
    {"您已繳清費用  請於", Fill::Minutes, "分鐘內離場\r\n如要列印收據請按 -(減)字鍵"},
    {"您的洗車費用已繳清.\r\n如要列印收據請按 -(減)字鍵", Fill::None, ""},
    {"您的洗車費用已繳清.", Fill::None, ""},
    {"還在免費時限內，不需要繳費", Fill::None, ""},
    {"您尚有", Fill::AmountDue, "元停車費用未繳清\r\n請繳清停車費用後再取車離場"},
    {"您尚有", Fill::AmountDue, "元洗車費用未繳清\r\n請繳清洗車費用後服務方可執行"},
    {"您尚有", Fill::AmountDue, "元 月租金費用未繳清\r\n請繳清月租金後，租期方可自動延展"},
}};

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// The first or last n characters of UTF-8 text, never cutting a character in two.
std::string_view Utf8Left(std::string_view s, size_t n) {
    // i is a byte index; each pass moves past one lead byte and its continuation bytes. For
    // example, n=1 on "歡迎" stops after the first three bytes, and n=0 returns an empty view.
    size_t i = 0;
    for (size_t chars = 0; i < s.size(); ++chars) {
        if (chars == n) break;
        ++i;
        while (i < s.size() && IsContinuation(s[i])) ++i;
    }
    return s.substr(0, i);
}
std::string_view Utf8Right(std::string_view s, size_t n) {
    // Walks back from the end, one character per pass, stopping on a byte that is not a
    // continuation. An n larger than the character count returns the whole string.
    size_t i = s.size();
    for (size_t chars = 0; i > 0 && chars < n; ++chars) {
        --i;
        while (i > 0 && IsContinuation(s[i])) --i;
    }
    return s.substr(i);
}

// Builds the steps in order. A step that needs a field the message lacks becomes an Abandon
// step, and nothing after it is planned.
class Planner {
  public:
    // Only references are kept, so the variant and situation must outlive plan().
    Planner(const AckVariant& v, const AckSituation& s) : v_(v), s_(s) {}

    std::vector<AckStep> plan() {
        // Without the status field, the plan is the single Abandon step.
        if (!need(kAckStatusField)) return take();
        const bool carWash = s_.labMode == kModeCarWash;
        switch (ParseAckStatus(s_.fields[kAckStatusField], v_)) {
            case AckStatus::Paid:
                if (s_.openPrinter == 0) {
                    // With the gate port open and the link up, the planner only sends LogOut and
                    // shows the wait text: no voice and no stamp on this path.
                    if (s_.gateOpen && s_.linkConnected) {
                        add(AckAction::SendLogOut, "LogOut?" + s_.labId + "?OK");
                        show(kWaitText);
                    } else if (carWash) {
                        show(kCarWashService);
                        voice(kVoiceCarWashPaid);
                    } else {
                        paidText(v_.oboTextWhenNoPrint);
                        stampWhen(v_.stampsWithoutTicket || s_.ticketHeld);
                        voice(kVoicePaid);
                    }
                } else if (s_.printMode == 1) {
                    // A missing minutes field abandons here, and every later add is ignored, so
                    // the plan ends with that Abandon step.
                    if (need(kAckMinutesField)) {
                        add(AckAction::ReceiptPrompt, s_.fields[kAckMinutesField] + "分鐘");
                    }
                    if (carWash) {
                        show(kCarWashReceipt);
                    } else {
                        show(kLeaveReceipt);
                        stampWhen(v_.stampsWithoutTicket || s_.ticketHeld);
                    }
                    voice(kVoiceMore);
                } else {
                    if (carWash) {
                        show(kCarWashPaid);
                    } else {
                        paidText(true);
                        stampWhen(v_.stampsWithoutTicket || s_.ticketHeld);
                    }
                    voice(kVoiceMore);
                    add(AckAction::EInvoiceHandOver);
                    voice(kVoicePaid);
                }
                break;
            case AckStatus::PaidNoHandOver:
                if (carWash) {
                    show(kCarWashPaid);
                } else {
                    paidText(true);
                }
                // Here both the variant flag and a held ticket are needed (&&), whereas the Paid
                // paths stamp when either holds (||).
                stampWhen(v_.stampsWhenNoHandOver && s_.ticketHeld);
                voice(kVoicePaid);
                break;
            case AckStatus::FreePeriod:
                show(kFreePeriod);
                break;
            case AckStatus::Owing:
                if (v_.owingReleasesTicket && !carWash) {
                    // A ticket on which money is still due is never taken in: the driver
                    // needs it back to pay the rest. A free period (nothing due) is taken in.
                    const bool nothingDue = Val(s_.labNeedPay) <= 0;
                    // Capture happens only with the gate port open and Lab_NeedPay at or below 0.
                    // For example, a caption of "30" ejects the ticket.
                    add(s_.gateOpen && nothingDue ? AckAction::CaptureTicket
                                                  : AckAction::EjectTicket);
                    show(kOweParking);
                } else if (v_.monthlyOwingText && s_.labMode == texts::kMonthlyMode) {
                    show(kOweMonthly);
                } else {
                    show(carWash ? kOweCarWash : kOweParking);
                }
                voice(kVoiceOwing);
                // TouchReset is planned on every Owing branch, after the voice.
                add(AckAction::TouchReset);
                break;
        }
        return take();
    }

  private:
    // Moves the steps out, so a Planner is meant for one plan() call.
    std::vector<AckStep> take() { return std::move(steps_); }

    // Once abandoned, adds are dropped, which keeps Abandon as the last step.
    void add(AckAction a, std::string text = {}) {
        if (!abandoned_) steps_.push_back({a, std::move(text)});
    }
    // A field index at or past fields.size() adds a single "field N missing" Abandon step, and
    // every later need returns false.
    bool need(size_t field) {
        if (abandoned_) return false;
        if (field < s_.fields.size()) return true;
        add(AckAction::Abandon, "field " + std::to_string(field) + " missing");
        abandoned_ = true;
        return false;
    }
    void show(Text id) {
        const AckText& t = kTexts[id];
        std::string text(t.head);
        if (t.fill == Fill::Minutes) {
            // With the minutes missing, no ShowMessage is added; the Abandon step takes its place.
            if (!need(kAckMinutesField)) return;
            text += s_.fields[kAckMinutesField];
        } else if (t.fill == Fill::AmountDue) {
            text += s_.labNeedPay;
        }
        text += t.tail;
        add(AckAction::ShowMessage, std::move(text));
    }
    void voice(std::string_view file) { add(AckAction::PlayVoice, std::string(file)); }
    // The paid text by layout and mode; car wash never comes here.
    void paidText(bool spaceLayoutRule) {
        // The space-number layout rule applies only when the caller allows it and the OBO input is
        // visible.
        if (spaceLayoutRule && s_.oboInputVisible) {
            show(kLeaveFour);
        } else if (s_.labMode == texts::kFeeMode) {
            show(kFeePaid);
        } else if (s_.labMode == texts::kMonthlyMode && v_.monthlyPaidText) {
            show(kMonthlyPaid);
        } else {
            show(kLeave);
        }
    }
    void stampWhen(bool stamp) {
        // Stamping needs both the condition and the ticket field; a missing field abandons the
        // rest of the plan.
        if (!stamp || !need(kAckTicketField)) return;
        add(AckAction::TicketStamp, BuildTicketStamp(s_.labCardTime, s_.fields[kAckTicketField]));
    }

    const AckVariant& v_;
    const AckSituation& s_;
    std::vector<AckStep> steps_;
    bool abandoned_ = false;
};

// Carries a plan out on the station, then the closing steps, which run on every path: also
// after a step failed or a field was missing, so that a held ticket never stays in the slot.
class AckRun {
  public:
    AckRun(Station& st, const AckVariant& v, TcpSocket& link) : st_(st), v_(v), link_(link) {}

    std::vector<AckStep> run(const std::vector<std::string>& f) {
        // A payment the driver is still making has not been reported: the central server's
        // "RePayInfo", which would end its countdown, belongs to an earlier report (late, or sent
        // twice). It acknowledges that report and nothing more; the open payment keeps its
        // countdown, its screen, its card readers and its ticket, and is reported when it ends.
        const std::string open = st_.screen()["Lab_ID"].tag();
        // A nonempty Lab_ID tag marks an open payment. For zeroing variants, this returns no steps
        // and skips acknowledge, the plan and the closing steps.
        if (v_.zeroesCountdown && !open.empty()) {
            st_.state().mFeeReceived = true;
            st_.reporting().PayInfoAcknowledged(st_.server().ArrivalConnection(link_));
            st_.AddList3Debug(" -1 " + std::string(v_.command) + " acknowledgement only, " +
                              EscapedOutside(open) + " not reported yet");
            st_.WrErrLog(-1, v_.command,
                         " came while payment " + EscapedOutside(open) +
                             " is open and not reported: taken as an acknowledgement only");
            return {};
        }
        // Acknowledging before planning stops the card-search timers even when the plan later
        // abandons.
        acknowledge();
        const std::vector<AckStep> plan = PlanPaymentAck(v_, situation(f));
        // The loop stops at the first perform returning false; closingSteps runs after it however
        // the loop ended.
        st_.guard(v_.command, [&] {
            for (const AckStep& step : plan) {
                if (!perform(step)) break;
            }
        });
        closingSteps();
        return std::move(done_);
    }

  private:
    void acknowledge() {
        State& state = st_.state();
        state.mFeeReceived = true;
        // Sets mPayInfoAck and drops the live report's waiting copy.
        st_.reporting().PayInfoAcknowledged(st_.server().ArrivalConnection(link_));
        st_.ipass().Timer18().setEnabled(false);
        st_.easyCard().Timer_SearchEM().setEnabled(false);
        // Only zeroing variants clear gCoinTimeLeft.
        if (v_.zeroesCountdown) state.gCoinTimeLeft = 0;
    }

    // Taken after acknowledge, so the planner sees the captions and flags as they stand at that
    // moment.
    AckSituation situation(const std::vector<std::string>& f) {
        Screen& screen = st_.screen();
        const State& state = st_.state();
        AckSituation s;
        s.fields = f;
        s.labMode = screen["Lab_Mode"].caption();
        s.labId = screen["Lab_ID"].caption();
        s.labNeedPay = screen["Lab_NeedPay"].caption();
        s.labCardTime = screen["Lab_CardTime"].caption();
        s.oboInputVisible = screen["Lab_OBO_Input"].visible();
        s.openPrinter = st_.settings().gOpenPrinter;
        s.printMode = st_.settings().gPrintMode;
        s.gateOpen = st_.server().MSComm6().isOpen();
        s.linkConnected = link_.state() == kSockConnected;
        // A ticket counts as held when either ticket device is busy.
        s.ticketHeld = state.gD3000Busy || state.gM1Busy;
        return s;
    }

    // False when the rest of the plan must not run.
    bool perform(AckStep step) {
        Screen& screen = st_.screen();
        State& state = st_.state();
        switch (step.action) {
            case AckAction::ShowMessage:
                st_.ui().ShowMessage(step.text);
                break;
            case AckAction::PlayVoice:
                st_.ui().PlayVoice(step.text);
                break;
            case AckAction::SendLogOut:
                // A failed LogOut send is logged but returns true, so the remaining steps still
                // run.
                if (!st_.server().SendServerText(link_, step.text)) {
                    trouble(" -1 " + std::string(v_.command) + " LogOut not sent",
                            " " + EscapedOutside(step.text) + " not sent: link down");
                }
                break;
            case AckAction::TicketStamp:
                stamp(step.text);
                break;
            case AckAction::ReceiptPrompt:
                state.gAskReceipt = true;
                screen["Frame1"].setVisible(true);
                screen["Label17"].setCaption(step.text);
                break;
            case AckAction::EInvoiceHandOver:
                step.text = eInvoiceHandOver();
                break;
            case AckAction::CaptureTicket:
                // Clearing both busy flags first keeps the closing FinishTicketCard steps from
                // acting on this ticket again.
                state.gD3000Busy = state.gM1Busy = false;
                st_.tickets().CaptureCardOut();
                break;
            case AckAction::EjectTicket:
                state.gD3000Busy = state.gM1Busy = false;
                st_.AddList3Debug(" -23 MSComm_M1_OnComm EjectCardFront");
                st_.tickets().EjectCardFront();
                break;
            case AckAction::TouchReset:
                // A running card-result countdown means the touch screen shows a card result.
                if (st_.ipass().Timer19().enabled()) return true;
                st_.ui().ShowTouchCodeEntry();
                break;
            case AckAction::Abandon:
                st_.AddList3Debug(" -1 " + std::string(v_.command) + " " + step.text);
                st_.WrErrLog(9, v_.command, " " + step.text);
                // The Abandon step is recorded, then the plan stops.
                done_.push_back(std::move(step));
                return false;
            // Any other action is recorded as done without any effect.
            default:
                break;
        }
        done_.push_back(std::move(step));
        return true;
    }

    void stamp(const std::string& stampText) {
        std::string buffer = stampText;
        // Pads with spaces to the reader's buffer size; resize also cuts longer text down to that
        // size.
        buffer.resize(kTicketStampBufferSize, ' ');
        const int32_t result =
            st_.tickets().E680_block_write_by_string(kTicketStampBlock, 0, 1, buffer);
        st_.screen()["Label83"].setCaption(result == 1 ? "Write Success" : "Write Fail");
        if (result != 1) {
            // The exit may refuse an unstamped ticket: the operator must be able to see why.
            trouble(" -1 " + std::string(v_.command) + " TicketStamp Write Fail " +
                        std::to_string(result),
                    " ticket stamp " + QuotedOutside(stampText) + " not written, reader result " +
                        std::to_string(result));
        }
    }

    // Returns "ShowFrame2", "Timer16", or an empty string when no panel is chosen.
    std::string eInvoiceHandOver() {
        Screen& screen = st_.screen();
        State& state = st_.state();
        screen["Label29"].setCaption("");
        screen["Label30"].setCaption(screen["Lab_Pay"].caption());
        // The bill countdown restarts and Timer6 runs before the panel is chosen.
        state.gBillTimeLeft = st_.settings().gSetBillTime;
        st_.eInvoice().Timer6().setEnabled(true);
        const EInvoicePanel panel = ChooseEInvoicePanel(
            screen["Lab_NeedPay2"].caption(), screen["Label30"].caption(), state.gIPassDeductOK,
            screen["Lab_Mode"].caption(), st_.settings().gEnMemberPrintInvoice);
        std::string what;
        if (panel == EInvoicePanel::Now) {
            what = "ShowFrame2";
            st_.ui().ShowFrame2(true);
        } else if (panel == EInvoicePanel::Later) {
            what = "Timer16";
            st_.ui().Timer16().setEnabled(true);
        }
        // The frame waits below the visible screen until now; ShowFrame2 decides its visibility.
        screen["Frame2"].setTop(0);
        return what;
    }

    // Each closing step runs under its own guard and is recorded only when its condition held.
    void closingSteps() {
        const std::string handler(v_.command);
        auto step = [&](AckAction a, const std::function<bool()>& applies,
                        const std::function<void()>& act) {
            st_.guard(handler, [&] {
                if (!applies()) return;
                act();
                done_.push_back({a, {}});
            });
        };
        State& state = st_.state();
        step(
            AckAction::ClearIPassReader, [&] { return st_.ipass().MSComm18().isOpen(); },
            [&] { st_.ipass().Timer_IPass_Clear().setEnabled(true); });
        // FinishTicketCard clears both held flags, so the ticket is released at most once.
        step(
            AckAction::FinishTicketCard,
            [&] { return state.gD3000Handle != 0 && state.gD3000Busy; },
            [&] { st_.tickets().FinishTicketCard(); });
        step(
            AckAction::FinishTicketCard,
            [&] { return st_.tickets().MSComm_M1().isOpen() && state.gM1Busy; },
            [&] { st_.tickets().FinishTicketCard(); });
        // Only variants that bring the web page back move the touch-screen browser to the top.
        if (v_.bringsWebPageBack) {
            step(
                AckAction::WebPageBack,
                [&] { return st_.screen()["frm_Touch.WebBrowser1"].visible(); },
                [&] { st_.screen()["frm_Touch.WebBrowser1"].setTop(0); });
        }
    }

    void trouble(const std::string& debugLine, const std::string& logText) {
        st_.AddList3Debug(debugLine);
        st_.WrErrLog(-1, v_.command, logText);
    }

    Station& st_;
    const AckVariant& v_;
    TcpSocket& link_;
    std::vector<AckStep> done_;
};

}  // namespace

// Codes must match exactly. "3" counts as FreePeriod only when the variant knows it and is
// otherwise Owing.
AckStatus ParseAckStatus(std::string_view field, const AckVariant& variant) {
    for (const StatusCode& c : kStatusCodes) {
        if (field != c.code) continue;
        if (c.status == AckStatus::FreePeriod && !variant.knowsFreePeriod) break;
        return c.status;
    }
    return AckStatus::Owing;
}

std::vector<AckStep> PlanPaymentAck(const AckVariant& variant, const AckSituation& s) {
    return Planner(variant, s).plan();
}

// 64 '0' characters, then at most 20 characters of card time, then the last 12 characters of the
// ticket value, keeping the last 32 characters. For example, a 19-character time plus a
// 12-character value leaves one leading '0'.
std::string BuildTicketStamp(std::string_view cardTime, std::string_view ticketValue) {
    std::string all(64, '0');
    all += Utf8Left(cardTime, 20);
    all += Utf8Right(ticketValue, 12);
    return std::string(Utf8Right(all, 32));
}

EInvoicePanel ChooseEInvoicePanel(std::string_view fee, std::string_view invoiceAmount,
                                  bool iPassDeducted, std::string_view labMode,
                                  uint8_t enMemberPrintInvoice) {
    // For example, fee "100" with invoice "100" gives Now when the mode takes invoices, while
    // invoice "0" without an iPass deduction gives None.
    const double amount = Val(invoiceAmount);
    // More paid than the fee: the fee data are not settled yet; Timer16 shows the panel later.
    if (Val(fee) < amount) return EInvoicePanel::Later;
    const bool takesInvoice = ModeTakesInvoice(labMode, enMemberPrintInvoice);
    return (amount != 0 || iPassDeducted) && takesInvoice ? EInvoicePanel::Now
                                                          : EInvoicePanel::None;
}

std::vector<AckStep> ServerLink::RePayInfo(const std::vector<std::string>& f, TcpSocket& link) {
    // The link's address decides the variant: Winsock4 takes the second-host variant, and any
    // other link takes the first.
    const bool second = &link == &Winsock4();
    return AckRun(station(), second ? kRePayInfoSecondHost : kRePayInfo, link).run(f);
}

std::vector<AckStep> ServerLink::RePayInfoMifare(const std::vector<std::string>& f,
                                                 TcpSocket& link) {
    const bool second = &link == &Winsock4();
    return AckRun(station(), second ? kRePayInfoMifareSecondHost : kRePayInfoMifare, link).run(f);
}

}  // namespace ps
