// The server's acknowledgement of a payment report ("RePayInfo", "RePayInfoMifare"): how the
// status and the station's settings choose what the customer reads and hears, whether the
// entrance ticket is stamped and handed on, and the stamp itself. The server link carries the
// plan out (ServerLink::RePayInfo); the choices are plain functions of the payment as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

// The two commands, from the central server or from the second host, differ in a few switches;
// one row each.
struct AckVariant {
    std::string_view command;
    bool zeroesCountdown;       // ends a payment countdown that is still running
    bool oboTextWhenNoPrint;    // the space-number text on the paid path without printing
    bool stampsWithoutTicket;   // a paid answer stamps whether or not a ticket is held
    bool stampsWhenNoHandOver;  // status "2" stamps a held ticket
    bool knowsFreePeriod;       // status "3" is the free period, not an amount owing
    bool owingReleasesTicket;   // an amount owing takes in or returns the ticket at once
    bool monthlyOwingText;      // its own text for an owing monthly rent
    bool monthlyPaidText;       // its own text for a paid monthly rent (the rent is extended)
    bool bringsWebPageBack;     // the touch screen's web page comes back into sight
};

inline constexpr AckVariant kRePayInfo{.command = "RePayInfo",
                                       .zeroesCountdown = true,
                                       .oboTextWhenNoPrint = true,
                                       .stampsWithoutTicket = false,
                                       .stampsWhenNoHandOver = true,
                                       .knowsFreePeriod = true,
                                       .owingReleasesTicket = false,
                                       .monthlyOwingText = true,
                                       .monthlyPaidText = true,
                                       .bringsWebPageBack = true};
inline constexpr AckVariant kRePayInfoMifare{.command = "RePayInfoMifare",
                                             .zeroesCountdown = false,
                                             .oboTextWhenNoPrint = false,
                                             .stampsWithoutTicket = true,
                                             .stampsWhenNoHandOver = false,
                                             .knowsFreePeriod = false,
                                             .owingReleasesTicket = true,
                                             .monthlyOwingText = false,
                                             .monthlyPaidText = true,
                                             .bringsWebPageBack = false};

// From the second host the countdown runs on, a monthly rent gets the parking texts, "3" is an
// amount owing and the touch screen's web page stays where it is.
inline constexpr AckVariant FromSecondHost(AckVariant v) {
    v.zeroesCountdown = false;
    v.knowsFreePeriod = false;
    v.monthlyOwingText = false;
    v.monthlyPaidText = false;
    v.bringsWebPageBack = false;
    return v;
}
inline constexpr AckVariant kRePayInfoSecondHost = FromSecondHost(kRePayInfo);
inline constexpr AckVariant kRePayInfoMifareSecondHost = FromSecondHost(kRePayInfoMifare);

// Fields of both commands, as the dispatcher splits them (field 0 is the command word).
inline constexpr size_t kAckStatusField = 1;
inline constexpr size_t kAckMinutesField = 2;
inline constexpr size_t kAckTicketField = 3;

enum class AckStatus : uint8_t { Paid, PaidNoHandOver, FreePeriod, Owing };
// The whole field is compared: " 0" or "00" is an amount owing.
AckStatus ParseAckStatus(std::string_view field, const AckVariant& variant);

// What one acknowledgement does, in order.
enum class AckAction : uint8_t {
    ShowMessage,       // text: the customer message
    PlayVoice,         // text: the voice file
    SendLogOut,        // text: the message sent
    TicketStamp,       // text: the 32 characters written to block 24
    ReceiptPrompt,     // text: the minutes caption of the receipt panel
    EInvoiceHandOver,  // text: "ShowFrame2", "Timer16" or "" (no panel now)
    CaptureTicket,     // amount owing, nothing due, gate open: the ticket is taken in
    EjectTicket,       // amount owing otherwise: the ticket goes back to the driver
    TouchReset,        // the touch screen back on its code entry
    Abandon,           // text: the field the next step needs and the message lacks
    ClearIPassReader,  // closing: the reader's display is cleared shortly
    FinishTicketCard,  // closing: the held ticket is released
    WebPageBack,       // closing: the touch screen's web page is back in sight
};

struct AckStep {
    AckAction action;
    std::string text;
    bool operator==(const AckStep&) const = default;
};

// The payment as the acknowledgement finds it.
struct AckSituation {
    std::vector<std::string> fields;  // f(0) .. f(n)
    std::string labMode;              // Lab_Mode
    std::string labId;                // Lab_ID
    std::string labNeedPay;           // Lab_NeedPay
    std::string labCardTime;          // Lab_CardTime: block 24 as read, then block 25
    bool oboInputVisible = false;     // Lab_OBO_Input: the space-number layout
    uint8_t openPrinter = 0;          // gOpenPrinter
    uint8_t printMode = 0;            // gPrintMode
    bool gateOpen = false;            // MSComm6
    bool linkConnected = false;       // the link the answer came on
    bool ticketHeld = false;          // gD3000Busy or gM1Busy
};

// The steps before the closing steps, which are decided as they run.
std::vector<AckStep> PlanPaymentAck(const AckVariant& variant, const AckSituation& s);

// The 32 characters stamped on the ticket: the first 20 of what was read from block 24, then
// the last 12 of the ticket value, right-aligned on "0" when either is short.
std::string BuildTicketStamp(std::string_view cardTime, std::string_view ticketValue);
// The stamp as the reader library takes it: a fixed text of 1024 characters.
inline constexpr size_t kTicketStampBufferSize = 1024;
inline constexpr uint8_t kTicketStampBlock = 24;

// Whether the e-invoice panel comes up now, later (Timer16) or not at all.
enum class EInvoicePanel : uint8_t { None, Now, Later };
EInvoicePanel ChooseEInvoicePanel(std::string_view fee, std::string_view invoiceAmount,
                                  bool iPassDeducted, std::string_view labMode,
                                  uint8_t enMemberPrintInvoice);

}  // namespace ps
