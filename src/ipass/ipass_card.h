// The iPass card as the reader reports it and the requests that act on it: the 84-byte card
// record cut into its 33 fields, the payment decision with the autoload rules, and the layouts of
// the read, deduct, autoload, recovery, lock and close-autoload requests. All pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ps {

// A field of the card record: byte offset and size within the 84 bytes.
struct IPassCardField {
    std::string_view name;  // empty for the fields the station does not interpret
    int offset;
    int size;
};
inline constexpr int kIPassCardFieldCount = 33;
inline constexpr int kIPassCardRecordBytes = 84;
extern const std::array<IPassCardField, kIPassCardFieldCount> kIPassCardRecord;

// The record's fields as hex text; a record shorter than 84 bytes leaves the fields it does not
// wholly hold empty.
using IPassCardFields = std::array<std::string, kIPassCardFieldCount>;
IPassCardFields SplitIPassCardRecord(std::string_view recordHex);

// The named fields, read.
struct IPassCard {
    std::string cardIdBlock;  // 16 bytes, sent back in every transaction
    std::string cardType;
    int64_t balance = 0;
    std::string readLogFlag;
    std::string autoloadFlag;
    int autoloadUnit = 0;
    DateTime lastAutoloadDate;  // the DOS date, first byte high
    int autoloadCount = 0;
    std::string cardSubType;
    std::string autoloadState;
    int64_t expirySeconds = 0;  // Unix seconds
};
IPassCard ReadIPassCard(const IPassCardFields& f);

// The payment decision after a good read, in the order of its tests.
enum class IPassDecision { Lock, CloseAutoload, Refuse, Deduct, Autoload, TooLittle };
struct IPassDecisionResult {
    IPassDecision what = IPassDecision::TooLittle;
    int allowance = 0;       // what may still be autoloaded today (eligible cards)
    int autoloadAmount = 0;  // for Autoload
};
// today: the station's local date and time now. A card's autoload of unit 0 could load
// nothing: too little balance.
IPassDecisionResult DecideIPassPayment(const IPassCard& card, int64_t amount, bool blacklisted,
                                       bool closeAutoload, const DateTime& today);
bool IPassAutoloadEligible(const IPassCard& card, const DateTime& today);

// The card-side requests as hex payloads. time and loginTime are Unix seconds (local time, as
// the reader keeps it); amounts must fit the 2-byte field.
std::string IPassSecondsHex(int64_t unixSeconds);  // 4 bytes, least significant first
std::string IPassReadRequest(int64_t now, std::string_view cardId);
// code "020701" deduct, "020E01" autoload, "020801" and "020F01" their recoveries.
std::string IPassValueRequest(std::string_view code, std::string_view cardIdBlock, int amount,
                              int64_t now, std::string_view paraStr, int64_t loginTime);
// code "000A01" lock (reason "91"), "000C01" close autoload (reason "4F").
std::string IPassLockRequest(std::string_view code, std::string_view cardIdBlock, int64_t now,
                             std::string_view reason, std::string_view para1,
                             std::string_view para2);
// The card id block of a lock in recovery form: the poll's card id and 12 zero bytes.
std::string IPassRecoveryIdBlock(std::string_view cardId);
// Whether an amount fits the request's 2-byte field and can be charged at all.
bool IPassAmountFits(int64_t amount);

}  // namespace ps
