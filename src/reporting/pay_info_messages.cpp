/*
 * Builds the PayInfo family of report texts from a PaymentSnapshot, with nothing kept between
 * calls. LiveReport and StoredReport pick a builder for each PayMeans. Each builder turns the mode
 * caption into a group with ModeGroup, then chooses the plain "PayInfo" layout or a card layout
 * that carries mode, live flag, discount money and card kind. Amounts come from PaidAmount and
 * CashBesideCard, worked in 64 bits and held to the 32-bit range. Optional trailing fields are
 * inserted just before the closing "OK".
 */
#include "reporting/pay_info_messages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "core/conversions.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

// Pairs a mode caption with its group number. ModeGroup scans kModeGroups in order and returns the
// first exact match.
struct ModeName {
    std::string_view caption;
    int group;
};

constexpr std::array<ModeName, 4> kModeGroups = {{
    {"特殊制", 1},
    {"洗車業務", 2},
    {texts::kFeeMode, 3},
    {texts::kMonthlyMode, 4},
}};

// Card words written before the discount factor in the card kind field.
constexpr std::string_view kCardWordIPass = "一卡通";
constexpr std::string_view kCardWordEasyCard = "悠遊卡";
constexpr std::string_view kCardWordTWPay = "TWPay";
constexpr std::string_view kCardWordCredit = "信用卡";

// Lets a difference of two ints, worked in 64 bits, come back as an int without wrapping; for
// example 3000000000 becomes 2147483647.
int Clamp32(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
}

std::string Num(int v) {
    return std::to_string(v);
}

// Command, the fields joined by "?", and the closing "?OK".
std::string Message(std::string_view command, std::initializer_list<std::string> fields) {
    // Message("PayInfo", {"A", "5"}) gives "PayInfo?A?5?OK". An empty field list gives
    // "PayInfo?OK".
    std::string m(command);
    m += '?';
    for (const auto& f : fields) {
        m += f;
        m += '?';
    }
    m += "OK";
    return m;
}

std::string Owe(const PaymentSnapshot& s) {
    return s.owes ? "1" : "0";
}

// Stored card reports know only the groups 1 and 2; every other mode is filed as 0.
int StoredCardMode(int group) {
    return group == 1 || group == 2 ? group : 0;
}

// The card layout shared by iPass, EasyCard, Taiwan Pay and the stored credit-card report:
// id, cash field, owe flag, mode, live flag, discount money, card kind, card money [, field 9].
std::string CardReport(std::string_view command, const PaymentSnapshot& s,
                       const std::string& cashField, int mode, bool live,
                       const std::string& cardKind, int cardMoney,
                       const std::optional<std::string>& field9 = std::nullopt) {
    std::string m = Message(command, {s.id, cashField, Owe(s), Num(mode), live ? "1" : "0",
                                      Num(s.discountMoney), cardKind, Num(cardMoney)});
    // Inserting at size()-2 puts field 9 just before "OK", so "X?a?OK" becomes "X?a?f9?OK" and the
    // closing stays last.
    if (field9) m.insert(m.size() - 2, *field9 + "?");
    return m;
}

// "PayInfo?" with one amount in the paid-amount place and another in the discount-money place,
// as the card means send it in the fee and monthly-rent modes.
std::string PlainPayInfo(const PaymentSnapshot& s, int group, int amount, int second,
                         const std::optional<std::string>& field7 = std::nullopt) {
    // Fields in order: pay code, amount, owe flag, group, live flag "1", second amount, then field
    // 7 if given.
    std::string m =
        Message("PayInfo", {s.payCode, Num(amount), Owe(s), Num(group), "1", Num(second)});
    if (field7) m.insert(m.size() - 2, *field7 + "?");
    return m;
}

std::string CashLive(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    std::string m = PlainPayInfo(s, g, PaidAmount(s), s.discountMoney);
    // Only the monthly group carries the station id, as an extra field after the discount money.
    if (g == 4) m.insert(m.size() - 2, s.stationId + "?");
    return m;
}

std::string CashStored(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    int paid = PaidAmount(s);
    if (g == 0) paid = Clamp32(int64_t{s.paidAll} - s.paidEarlier);  // not limited by the fee
    // The special and car-wash groups report the whole money paid, without the earlier payments
    // taken off.
    if (g == 1 || g == 2) paid = s.paidAll;
    return Message("PayInfo2", {s.payCode, Num(paid), Owe(s), Num(g), "0", Num(s.discountMoney)});
}

std::string DiscountLive(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    // In the fee and monthly groups a discount uses the plain layout. Groups 0 to 2 send PayInfo3
    // with the discount's quantity, kind, code and money.
    if (g >= 3) return PlainPayInfo(s, g, PaidAmount(s), s.discountMoney);
    const int paid = g == 0 ? PaidAmount(s) : s.paidAll;
    return Message("PayInfo3", {s.payCode, Num(paid), Owe(s), Num(g), "1", Num(s.discountQty),
                                s.discountKind, s.discountCode, Num(s.discountMoney)});
}

std::string IPassKind(const PaymentSnapshot& s) {
    return std::string(kCardWordIPass) + FactorText(s.ipassFactor);
}
std::string EasyCardKind(const PaymentSnapshot& s) {
    return std::string(kCardWordEasyCard) + FactorText(s.emFactor);
}
std::string TWPayKind(const PaymentSnapshot& s) {
    return std::string(kCardWordTWPay) + FactorText(s.ipassFactor);
}
std::string CreditKind() {
    return std::string(kCardWordCredit) + "1";
}

std::string IPassLive(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    const int cash = CashBesideCard(PayMeans::IPass, s);
    // In groups 3 and 4 the amount is the card's money plus the cash beside it. For example, a
    // card of 80 and cash of 20 give amount 100 and second amount 80.
    if (g >= 3) return PlainPayInfo(s, g, s.touchCardMoney + cash, s.touchCardMoney);
    return CardReport("PayInfoIPass", s, Num(cash), g, true, IPassKind(s), s.touchCardMoney);
}

std::string EasyCardLive(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    // Only the fee group goes plain here. The monthly group uses the card layout with mode 0, and
    // the EasyCard device id rides as field 9.
    if (g == 3) return PlainPayInfo(s, 3, PaidAmount(s), s.discountMoney);
    return CardReport("PayInfoIPass", s, Num(CashBesideCard(PayMeans::EasyCard, s)), g == 4 ? 0 : g,
                      true, EasyCardKind(s), s.touchCardMoney, s.emDeviceId);
}

std::string EasyCardStored(const PaymentSnapshot& s) {
    const int mode = StoredCardMode(ModeGroup(s.mode));
    // Its cash field holds the paid amount, cash and card: the card's alone once the cash has
    // been reported.
    const int paid = s.cashReported ? CardMoney(PayMeans::EasyCard, s)
                     : mode == 0    ? Clamp32(int64_t{s.paidAll} - s.paidEarlier)
                                    : s.paidAll;
    return CardReport("PayInfoIPass2", s, Num(paid), mode, false, EasyCardKind(s), s.touchCardMoney,
                      s.emDeviceId);
}

std::string TWPayLive(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    const int cash = CashBesideCard(PayMeans::TWPay, s);
    if (g >= 3) return PlainPayInfo(s, g, s.twPayMoney + cash, s.twPayMoney);
    return CardReport("PayInfoIPass", s, Num(cash), g, true, TWPayKind(s), s.twPayMoney);
}

std::string CreditCardLive(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    const int cash = CashBesideCard(PayMeans::CreditCard, s);
    // The credit-card reference goes as field 7 in the plain form and as field 9 in the card form.
    // The monthly group is sent as mode 0.
    if (g == 3) return PlainPayInfo(s, 3, s.ccMoney + cash, s.ccMoney, s.ccRef);
    return CardReport("PayInfoCCC", s, Num(cash), g == 4 ? 0 : g, true, CreditKind(), s.ccMoney,
                      s.ccRef);
}

}  // namespace

int ModeGroup(std::string_view mode) {
    for (const auto& m : kModeGroups) {
        // The comparison is exact: a caption with extra spaces or other text falls through to
        // group 0.
        if (m.caption == mode) return m.group;
    }
    return 0;
}

int PaidAmount(const PaymentSnapshot& s) {
    // For a fee of 100, 150 paid in all and 30 paid earlier, the amount is min(100, 150) - 30 =
    // 70.
    const int64_t counted = s.fee < s.paidAll ? s.fee : s.paidAll;
    return Clamp32(counted - s.paidEarlier);
}

int CardMoney(PayMeans means, const PaymentSnapshot& s) {
    switch (means) {
        case PayMeans::IPass:
        case PayMeans::EasyCard:
            return s.touchCardMoney;
        case PayMeans::TWPay:
            return s.twPayMoney;
        case PayMeans::CreditCard:
            return s.ccMoney;
        default:
            return 0;
    }
}

int CashBesideCard(PayMeans means, const PaymentSnapshot& s) {
    // The car park adds up a pay code's reports: cash it has had once is not counted again.
    if (s.cashReported) return 0;
    // A card paying alone leaves the fee at 0 (or at what it did not pay), so nothing is left.
    return std::max(0, Clamp32(int64_t{PaidAmount(s)} - CardMoney(means, s)));
}

std::string LiveReport(PayMeans means, const PaymentSnapshot& s) {
    switch (means) {
        case PayMeans::Cash:
            return CashLive(s);
        case PayMeans::Discount:
            return DiscountLive(s);
        case PayMeans::IPass:
            return IPassLive(s);
        case PayMeans::EasyCard:
            return EasyCardLive(s);
        case PayMeans::TWPay:
            return TWPayLive(s);
        case PayMeans::CreditCard:
            return CreditCardLive(s);
    }
    // Reached only for a PayMeans value outside the six listed cases.
    return {};
}

std::optional<std::string> StoredReport(PayMeans means, const PaymentSnapshot& s) {
    const int mode = StoredCardMode(ModeGroup(s.mode));
    switch (means) {
        case PayMeans::Cash:
            return CashStored(s);
        case PayMeans::Discount:
            // The server keeps no stored discount report, but money taken before the discount
            // closed the payment is the car park's: it is stored as the cash report would be.
            if (int64_t{s.paidAll} - s.paidEarlier > 0) return CashStored(s);
            return std::nullopt;
        // Stored card forms send live flag "0", and their mode passes through StoredCardMode, so
        // the fee and monthly groups go as 0.
        case PayMeans::IPass:
            return CardReport("PayInfoIPass2", s, Num(CashBesideCard(means, s)), mode, false,
                              IPassKind(s), s.touchCardMoney);
        case PayMeans::EasyCard:
            return EasyCardStored(s);
        case PayMeans::TWPay:
            return CardReport("PayInfoIPass2", s, Num(CashBesideCard(means, s)), mode, false,
                              TWPayKind(s), s.twPayMoney);
        case PayMeans::CreditCard:
            return CardReport("PayInfoIPass2", s, Num(CashBesideCard(means, s)), mode, false,
                              CreditKind(), s.ccMoney, s.ccRef);
    }
    return std::nullopt;
}

std::string StoredReportName(PayMeans means, const PaymentSnapshot& s) {
    // A discount's stored form is the cash report, so it is filed under the pay code as cash is.
    return means == PayMeans::Cash || means == PayMeans::Discount ? s.payCode : s.id;
}

std::string_view OnlineCustomerMessage(PayMeans means, const PaymentSnapshot& s) {
    // Only discounts in groups 0 to 2, which go as PayInfo3, show the processing message. Every
    // other report shows the sending text.
    if (means == PayMeans::Discount && ModeGroup(s.mode) <= 2) return "資料處理中\r\n請稍帶一會兒";
    return "將資料傳送至主機";
}

CashSlip CashSlipFor(const PaymentSnapshot& s) {
    const int g = ModeGroup(s.mode);
    // In the fee group a slip is printed only when nothing is owed. The monthly group also prints
    // one while money is owed, as long as this payment took some.
    if (g == 3 && !s.owes) return CashSlip::CostRec;
    if (g == 4 && (!s.owes || PaidAmount(s) != 0)) return CashSlip::MemberPayRec;
    return CashSlip::None;
}

std::string CleanFieldText(std::string_view text, int& removed) {
    std::string out;
    out.reserve(text.size());
    removed = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so multibyte text passes through. For example, "a?b\n"
        // becomes "ab" with removed set to 2.
        if (c == '?' || u < 0x20 || u == 0x7F) {
            ++removed;
            continue;
        }
        out += c;
    }
    return out;
}

std::string FactorText(float factor) {
    char buf[32];
    // to_chars writes no terminating NUL, so the string is taken from buf up to r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, factor);
    return std::string(buf, r.ptr);
}

int AmountOf(std::string_view caption) {
    const double v = Val(caption);
    // An infinite or NaN value gives 0. Values beyond the 32-bit range are pinned to its ends. The
    // rest round half away from zero, so 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int>(std::llround(v));
}

}  // namespace ps
