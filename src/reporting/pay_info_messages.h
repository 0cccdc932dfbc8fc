// The PayInfo family of payment reports as text: the payment as it stood when its report was
// claimed, the charging-mode groups, and the live and stored layouts of every means of payment.
// Pure functions of the snapshot, so every form can be checked without a station.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ps {

enum class PayMeans { Cash, Discount, IPass, EasyCard, TWPay, CreditCard };

// The payment as it stood when its report claimed it. Every field of the report comes from here,
// never from a caption read again after a wait in which other handlers ran.
struct PaymentSnapshot {
    std::string id;            // caption of Lab_ID
    std::string payCode;       // gPayCode
    std::string mode;          // caption of Lab_Mode
    int fee = 0;               // Lab_NeedPay2
    int paidAll = 0;           // caption of Lab_Pay: money paid towards the fee in all
    int paidEarlier = 0;       // tag of Lab_Pay: money paid before this payment began
    bool owes = false;         // Lab_NeedPay does not read 0
    int discountMoney = 0;     // Label74
    int touchCardMoney = 0;    // frm_Touch.Label8: what the card was charged
    int twPayMoney = 0;        // Lab_TWPay_Money
    int ccMoney = 0;           // gCCPayMoney
    std::string ccRef;         // gCCReply
    float ipassFactor = 1.0f;  // gIPassDisCount
    float emFactor = 1.0f;     // gEMDisCount
    std::string emDeviceId;    // gEMDeviceID
    std::string stationId;     // gStationID
    int discountQty = 0;
    std::string discountKind;
    std::string discountCode;
    // The payment's own report has gone with its cash: a card amount reported for it afterwards
    // carries none of that cash again.
    bool cashReported = false;
};

// Charging-mode group of a Lab_Mode caption: 1 "特殊制", 2 "洗車業務", 3 "費用制", 4 "月租制",
// 0 any other text. An empty caption counts as the ordinary parking fee (0), so a payment taken
// while the mode caption was empty is still reported.
int ModeGroup(std::string_view mode);

// Money of this payment: the smaller of the fee and the money paid in all, less what was paid
// earlier. Worked in 64 bits and held to the 32-bit range.
int PaidAmount(const PaymentSnapshot& s);

// What the card, credit card or Taiwan Pay of means paid of the payment (0 for cash and
// discount).
int CardMoney(PayMeans means, const PaymentSnapshot& s);
// The cash of a payment paid also by card, counted towards the fee: the money of the payment
// less the card's amount. It goes into the card reports' cash field ("0" when a card paid
// alone, or when the payment's own report carried the cash already), and with the card's amount
// into the paid amount of their "PayInfo?" forms.
int CashBesideCard(PayMeans means, const PaymentSnapshot& s);

// The message sent to the server while the link is up.
std::string LiveReport(PayMeans means, const PaymentSnapshot& s);
// The message kept in ReSend when the server cannot be reached. The discount report has no
// stored form of its own: one that carries money of the payment stores the cash report's, and
// one without money stores nothing.
std::optional<std::string> StoredReport(PayMeans means, const PaymentSnapshot& s);
// The name the stored report is filed under: the pay code for cash, the payment id for cards.
std::string StoredReportName(PayMeans means, const PaymentSnapshot& s);

// Customer message after a live report.
std::string_view OnlineCustomerMessage(PayMeans means, const PaymentSnapshot& s);

// The detail slip the cash report prints after its live send.
enum class CashSlip { None, CostRec, MemberPayRec };
CashSlip CashSlipFor(const PaymentSnapshot& s);

// Outside text bound for a message field, without "?" (the field separator) and control
// characters (which would end the line of a stored report). removed counts what was taken out.
std::string CleanFieldText(std::string_view text, int& removed);

// A discount factor as the shortest text of its single-precision value: 1, 0.95, 0.9.
std::string FactorText(float factor);

// A caption's number as a whole amount of dollars, held to the 32-bit range.
int AmountOf(std::string_view caption);

}  // namespace ps
