// The token acceptor on MSComm13. Its reports have the coin acceptors' form: the third character
// is the number of tokens. In money mode each token takes TokenMoney off the fee, up to
// TokenMaxMoney per transaction; in hours mode a report grants TokenHour free hours, reported as
// a discount, and the fee is asked for again, while the payment still owes (in the hardware test,
// which has no payment, always).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cash/text_report.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Station;
class TextReportReader;

class TokenAcceptor {
  public:
    explicit TokenAcceptor(Station& station);
    ~TokenAcceptor();

    SerialPort& port();
    TextReportReader& reader() { return *reader_; }
    // The acceptor was switched on: a line in fault is switched off again at its next error.
    void AcceptanceOn() { line_.switchedOn(); }
    // Runs every second while an hours-mode token waits for the hold-off after a coin to end.
    Timer& Timer_TokenHold() { return *timerHold_; }
    // A fee opened a payment: a token still waiting for the hold-off counts nothing for it.
    void PaymentOpens();
    // At a start: a token a stopped station held for the hold-off waits again for the payment it
    // came in for when that payment is taken back (resumedId) and still takes money; otherwise
    // it is written down as counting nothing.
    void ResumeHeldToken(const std::vector<std::pair<std::string, std::string>>& journal,
                         const std::string& resumedId);
    // The discount report of a token's hours was handed to the link: the token is on record as
    // those hours, and its line leaves the journal now, before any wait.
    void DiscountReportSent();
    // An hours grant is in its waits, its fee query not yet out: the payment on the screen is
    // still the token's.
    bool GrantUnderWay() const { return granting_; }

  private:
    // Everything the line handed over after its quiet gap: each report in it counts its tokens.
    void MSComm13_OnComm(const LineRead& read);
    // sent: when the line could have sent the report, and which read brought it.
    void TokenReport(const std::string& report, const ReportSent& sent);
    void MoneyMode(int tokens);
    void HoursMode();
    // line: the token's journal line ("" in the hardware test), settled once its hours or its
    // write-down are on record.
    void GrantHours(const std::string& line);
    void Timer_TokenHold_Timer();
    // Tokens that came while the intake was closed: recorded, not counted; past those an
    // acceptor told off may have on their way, a faulty line's, summed with the refused reads.
    void RecordLateTokens(int tokens, const ReportSent& sent);
    // The token waiting for the hold-off (or granting its hours) is counted or written down: its
    // journal line goes.
    void HoldSettled(const std::string& line);
    // Why an hours-mode token counts nothing.
    enum class Uncounted { PaymentEnded, AnotherWaits, NoFee, GrantCutShort, SameReport };
    // Hours-mode tokens of the payment of id that count nothing: recorded with why.
    void WriteDownToken(const std::string& id, Uncounted why, int tokens = 1);
    // The operator's hardware test runs: no payment, and its token takes the hours path.
    bool InHardwareTest();
    // The payment on the screen has its fee paid: money in its waits paid it.
    bool FeePaid();

    Station& station_;
    std::unique_ptr<TextReportReader> reader_;
    std::unique_ptr<Timer> timerHold_;
    ReportLine line_;
    std::string heldFor_;  // the payment a token waiting for the hold-off came in for
    // Its journal line: the hold's, or a grant's that a stop cut short and the start resumed.
    std::string heldLine_{"MSComm13.hold"};
    std::string grantLine_;  // the journal line of the token whose discount report is under way
    bool granting_ = false;
};

}  // namespace ps
