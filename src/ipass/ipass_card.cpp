/*
 * Reads an iPass card record, decides how a payment is taken from the card, and builds the
 * reader's request texts. kIPassCardRecord gives each field's byte offset and size.
 * SplitIPassCardRecord cuts the record's hex text by that table, and ReadIPassCard turns the named
 * fields into an IPassCard for DecideIPassPayment. The request builders append hex fields in a
 * fixed order.
 */
#include "ipass/ipass_card.h"

#include <algorithm>
#include <cstdio>

#include "core/conversions.h"
#include "ipass/card_conversions.h"

namespace ps {

// Offsets and sizes are in bytes of the record, and each byte is two hex digits. Entries without a
// name are only kept as split text.
const std::array<IPassCardField, kIPassCardFieldCount> kIPassCardRecord = {{
    {"CardIdBlock", 0, 16},
    {"CardType", 16, 1},
    {"", 17, 1},
    {"Balance", 18, 4},
    {"", 22, 4},
    {"", 26, 4},
    {"", 30, 6},
    {"", 36, 4},
    {"", 40, 1},
    {"", 41, 2},
    {"", 43, 2},
    {"", 45, 1},
    {"", 46, 1},
    {"", 47, 4},
    {"ReadLogFlag", 51, 1},
    {"", 52, 2},
    {"", 54, 1},
    {"", 55, 1},
    {"", 56, 1},
    {"AutoloadFlag", 57, 1},
    {"AutoloadUnit", 58, 2},
    {"LastAutoloadDate", 60, 2},
    {"AutoloadCount", 62, 1},
    {"", 63, 4},
    {"", 67, 1},
    {"", 68, 2},
    {"", 70, 2},
    {"", 72, 1},
    {"", 73, 1},
    {"", 74, 4},
    {"CardSubType", 78, 1},
    {"AutoloadState", 79, 1},
    {"ExpiryDate", 80, 4},
}};

namespace {

constexpr int kDailyAutoloadLimit = 1000;
constexpr int kMaxRequestAmount = 32767;

// Each value is the field's position in kIPassCardRecord, so the table and this enum must change
// together.
enum Field {
    kCardIdBlock = 0,
    kCardType = 1,
    kBalance = 3,
    kReadLogFlag = 14,
    kAutoloadFlag = 19,
    kAutoloadUnit = 20,
    kLastAutoloadDate = 21,
    kAutoloadCount = 22,
    kCardSubType = 30,
    kAutoloadState = 31,
    kExpiryDate = 32,
};

}  // namespace

IPassCardFields SplitIPassCardRecord(std::string_view recordHex) {
    IPassCardFields f;
    for (size_t i = 0; i < kIPassCardRecord.size(); ++i) {
        const size_t from = static_cast<size_t>(kIPassCardRecord[i].offset) * 2;
        const size_t digits = static_cast<size_t>(kIPassCardRecord[i].size) * 2;
        // A field the record is too short for stays empty: Balance, bytes 18-21, needs at least 44
        // hex digits.
        if (from + digits > recordHex.size()) continue;
        f[i] = std::string(recordHex.substr(from, digits));
    }
    return f;
}

IPassCard ReadIPassCard(const IPassCardFields& f) {
    IPassCard c;
    c.cardIdBlock = f[kCardIdBlock];
    c.cardType = f[kCardType];
    c.balance = HexLE4ToValue(f[kBalance]);
    c.readLogFlag = f[kReadLogFlag];
    c.autoloadFlag = f[kAutoloadFlag];
    c.autoloadUnit = HexLE2ToInt(f[kAutoloadUnit]);
    // The date is stored high byte first: bits 15-9 the year from 1980, 8-5 the month, 4-0 the day.
    const auto bits = static_cast<uint16_t>(LeadingHexValue(f[kLastAutoloadDate]));
    c.lastAutoloadDate = DateTime{1980 + (bits >> 9), (bits >> 5) & 0x0F, bits & 0x1F};
    c.autoloadCount = HexLE2ToInt(f[kAutoloadCount]);
    c.cardSubType = f[kCardSubType];
    c.autoloadState = f[kAutoloadState];
    c.expirySeconds = HexLE4ToValue(f[kExpiryDate]);
    return c;
}

bool IPassAutoloadEligible(const IPassCard& card, const DateTime& today) {
    if (card.autoloadFlag != "01") return false;
    // Either a type of 05 or a subtype of 04 is enough.
    if (card.cardType != "05" && card.cardSubType != "04") return false;
    if (card.autoloadState == "00") return false;
    const DateTime expiry = UnixTimeToDate(static_cast<double>(card.expirySeconds));
    // Expiry is compared with the start of today, so an expiry later today still passes.
    const DateTime midnight{today.year, today.month, today.day};
    return expiry >= midnight;
}

IPassDecisionResult DecideIPassPayment(const IPassCard& card, int64_t amount, bool blacklisted,
                                       bool closeAutoload, const DateTime& today) {
    IPassDecisionResult r;
    // The checks run in order. A blacklisted card is locked whatever its balance, and autoload is
    // closed only on a card whose autoload flag is 01.
    if (blacklisted) return {IPassDecision::Lock};
    if (closeAutoload && card.autoloadFlag == "01") return {IPassDecision::CloseAutoload};
    if (card.cardType == "0E" || card.cardType == "15") return {IPassDecision::Refuse};
    // A balance equal to the amount is enough.
    if (amount <= card.balance) return {IPassDecision::Deduct};
    if (!IPassAutoloadEligible(card, today)) return {IPassDecision::TooLittle};
    const DateTime& last = card.lastAutoloadDate;
    r.allowance = kDailyAutoloadLimit;
    // Only an autoload earlier today uses up the allowance: a unit of 200 with a count of 3 leaves
    // 1000 - 600 = 400.
    if (last.year == today.year && last.month == today.month && last.day == today.day) {
        r.allowance = kDailyAutoloadLimit - card.autoloadUnit * card.autoloadCount;
        if (r.allowance < 1) r.allowance = 0;
    }
    // A unit of 0 would load nothing, however often.
    if (amount > card.balance + r.allowance || card.autoloadUnit <= 0) {
        r.what = IPassDecision::TooLittle;
        return r;
    }
    // The smallest multiple of the unit above the shortfall, at most the day's limit.
    const int64_t shortfall = amount - card.balance;
    // The load is strictly above the shortfall. An amount of 250 on a balance of 120 with a unit
    // of 100 is a shortfall of 130 and loads 200; a shortfall of exactly 200 loads 300.
    const int64_t amountToLoad = (shortfall / card.autoloadUnit + 1) * card.autoloadUnit;
    r.autoloadAmount = static_cast<int>(std::min<int64_t>(amountToLoad, kDailyAutoloadLimit));
    r.what = IPassDecision::Autoload;
    return r;
}

std::string IPassSecondsHex(int64_t unixSeconds) {
    char buf[16];
    // The low 32 bits become 8 upper-case hex digits, which are then passed through SwapHexLE4.
    std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(unixSeconds));
    return SwapHexLE4(buf);
}

std::string IPassReadRequest(int64_t now, std::string_view cardId) {
    return "020601" + IPassSecondsHex(now) + std::string(cardId);
}

std::string IPassValueRequest(std::string_view code, std::string_view cardIdBlock, int amount,
                              int64_t now, std::string_view paraStr, int64_t loginTime) {
    std::string r(code);
    r.append(cardIdBlock);
    // The amount goes as a 16-bit value. IPassAmountFits keeps it within 1-32767, where the cast
    // changes nothing.
    r += IntToHexLE2(static_cast<int16_t>(amount));
    r += IPassSecondsHex(now);
    r.append(paraStr);
    r += IPassSecondsHex(loginTime);
    return r;
}

std::string IPassLockRequest(std::string_view code, std::string_view cardIdBlock, int64_t now,
                             std::string_view reason, std::string_view para1,
                             std::string_view para2) {
    std::string r(code);
    r.append(cardIdBlock);
    r += IPassSecondsHex(now);
    r.append(reason).append(para1).append(para2);
    return r;
}

std::string IPassRecoveryIdBlock(std::string_view cardId) {
    // The card id is followed by 24 '0' characters, and this stands in the request where the
    // card's id block would.
    return std::string(cardId) + std::string(24, '0');
}

bool IPassAmountFits(int64_t amount) {
    // 0 and negatives are refused, as is anything past 32767, the largest int16_t.
    return amount > 0 && amount <= kMaxRequestAmount;
}

}  // namespace ps
