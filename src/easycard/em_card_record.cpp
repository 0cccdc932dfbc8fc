/*
 * Builds the operator's labelled listing of a card read reply. Fixed tables give each field's
 * label, 1-based digit position, digit count and decode form. EMCardInfoText walks them in turn:
 * the card block, two transaction blocks that share one row table shifted by their bases, six
 * history records, then the limits block, with a dashed line after each group. Value keeps the raw
 * digits and appends a decoded reading in parentheses. Cut returns nothing for positions past the
 * reply's end, so a short reply still lists every label, some with blank values.
 */
#include "easycard/em_card_record.h"

#include "core/conversions.h"

namespace ps {
namespace {

enum class Form { Raw, Amount, Time, Device, RawCallerDate, RawPackedDate };

struct Row {
    std::string_view label;
    size_t start;  // reply digit, 1-based; in blocks 2 and 3 the offset from the block's base
    size_t count;
    Form form;
};

constexpr Row kBlock1[] = {
    {"卡號： ", 7, 8, Form::Raw},
    {"發卡公司： ", 15, 2, Form::Raw},
    {"票卡起始日期： ", 17, 8, Form::Time},
    {"票卡到期日期： ", 25, 8, Form::Time},
    {"票卡狀態： ", 33, 2, Form::Raw},
    {"自動加值授權認證旗標： ", 35, 2, Form::Raw},
    {"自動加值金額： ", 37, 4, Form::Amount},
    {"票卡最大額度上限： ", 41, 4, Form::Amount},
    {"票卡最大扣款金額： ", 45, 4, Form::Amount},
    {"票卡身份別： ", 49, 2, Form::Raw},
    {"身份到期日： ", 51, 4, Form::RawCallerDate},
    {"區碼： ", 55, 2, Form::Raw},
    {"銀行代碼： ", 57, 2, Form::Raw},
    {"地區認證旗標： ", 59, 2, Form::Raw},
    {"特殊票票別： ", 61, 2, Form::Raw},
    {"身份證號碼： ", 63, 12, Form::Raw},
    {"押金： ", 75, 4, Form::Amount},
    {"電子錢包額度(餘額)： ", 79, 4, Form::Amount},
    {"交易序號： ", 83, 4, Form::Raw},
    {"忠誠累積點數： ", 87, 4, Form::Amount},
    {"加值累積點數： ", 91, 4, Form::Amount},
};

// Starts here are offsets added to a block's base. For example, the transaction time of the VAR
// block is read from digit 95 + 2 = 97.
constexpr Row kTransaction[] = {
    {"交易序號末碼： ", 0, 2, Form::Raw},       {"交易時間： ", 2, 8, Form::Time},
    {"交易方式代碼： ", 10, 2, Form::Raw},      {"交易金額： ", 12, 4, Form::Amount},
    {"交易後票卡餘額： ", 16, 4, Form::Amount}, {"交易公司代碼： ", 20, 2, Form::Raw},
    {"交易場站代碼： ", 22, 2, Form::Raw},      {"交易設備編號： ", 24, 8, Form::Device},
};

struct TransactionBlock {
    std::string_view header;
    size_t base;
};
// The bases lie 32 digits apart, which is one transaction row's full width (offset 24 + 8).
constexpr TransactionBlock kTransactions[] = {
    {"*** VAR 最後一筆加值記錄 ***", 95},
    {"*** UTR 最後一筆扣值記錄 ***", 127},
};

struct History {
    std::string_view header;
    std::string_view label;
    size_t start;
};
constexpr History kHistory[] = {
    {"*** UTR2 扣值記錄 ***", "UTR2 扣值記錄： ", 159},
    {"*** UTR3 扣值記錄 ***", "UTR3 扣值記錄： ", 191},
    {"*** UTR4 扣值記錄 ***", "UTR4 扣值記錄： ", 223},
    {"*** UTR5 扣值記錄 ***", "UTR5 扣值記錄： ", 255},
    {"*** UTR6 扣值記錄 ***", "UTR6 扣值記錄： ", 287},
    {"*** URT 轉乘記錄 ***", "URT  轉乘記錄： ", 319},
};

constexpr Row kLimits[] = {
    {"最新自動加值次數： ", 351, 2, Form::Raw},
    {"最新自動加值日期： ", 353, 4, Form::Raw},
    {"日限額額度： ", 357, 4, Form::Amount},
    {"日限額日期： ", 361, 4, Form::RawPackedDate},
};

constexpr std::string_view kEnd = "\r\n";

// A start of 0 or past the end gives an empty string. substr clips the count, so a field
// overhanging the reply's end yields only the digits present.
std::string Cut(std::string_view reply, size_t start, size_t count) {
    if (start == 0 || start > reply.size()) return {};
    return std::string(reply.substr(start - 1, count));
}

// Byte n is the two hex digits at 2n. The min keeps substr from throwing when n lies past the
// text.
int Byte(std::string_view hex, size_t n) {
    return static_cast<int>(LeadingHexValue(hex.substr(std::min(hex.size(), 2 * n), 2)));
}

std::string Padded(int v, size_t width) {
    std::string t = std::to_string(v);
    return t.size() < width ? std::string(width - t.size(), '0') + t : t;
}

std::string Value(const Row& row, std::string_view raw, std::string_view dateText) {
    std::string out(raw);
    switch (row.form) {
        case Form::Raw:
            break;
        case Form::Amount: {
            // Two bytes, little-endian, signed.
            const std::string be = Cut(raw, 3, 2) + Cut(raw, 1, 2);
            long long v = LeadingHexValue(be);
            // Only a full four-digit value is sign-adjusted; a shorter cut is shown as read.
            if (be.size() == 4 && v >= 0x8000) v -= 0x10000;
            out += " ( " + SignedText(v) + " ) ";
            break;
        }
        case Form::Time:
            out += " ( " + UnixDateTimeToDateShift(raw) + " ) ";
            break;
        case Form::Device:
            // For example, raw "34120500" gives bytes 52, 18 and 5, shown as "5" + "01" + "0564" =
            // "5010564".
            out += " ( " + std::to_string(Byte(raw, 2)) + Padded(Byte(raw, 1) >> 4, 2) +
                   Padded((Byte(raw, 1) & 0x0F) * 256 + Byte(raw, 0), 4) + " ) ";
            break;
        case Form::RawCallerDate:
            // The caller's decoded text is appended unchanged, with no parentheses added here.
            out += dateText;
            break;
        case Form::RawPackedDate:
            out += PackedDateText(raw);
            break;
    }
    return out;
}

std::string Separator() {
    // 66 dashes followed by the listing's CRLF line end.
    return std::string(66, '-') + std::string(kEnd);
}

}  // namespace

std::string SignedText(long long v) {
    // The leading blank keeps non-negative numbers aligned with negative ones.
    return v < 0 ? std::to_string(v) : " " + std::to_string(v);
}

std::string PackedDateText(std::string_view le4) {
    // The second byte's bits come first, so the high byte leads the bit string.
    const std::string bits = H2B(Cut(le4, 3, 2)) + H2B(Cut(le4, 1, 2));
    auto part = [&](size_t from, size_t n) {
        // A field starting past the bits reads "0", so missing digits yield year 1980.
        return from < bits.size() ? B2D(bits.substr(from, n)) : std::string("0");
    };
    return " ( " + SignedText(static_cast<long long>(Val(part(0, 7))) + 1980) + ", " + part(7, 4) +
           ", " + part(11, 5) + " )";
}

std::string EMCardInfoText(std::string_view reply, std::string_view dateText) {
    std::string text;
    for (const auto& row : kBlock1) {
        text += std::string(row.label) + Value(row, Cut(reply, row.start, row.count), dateText);
        text += kEnd;
    }
    text += Separator();
    for (const auto& block : kTransactions) {
        text += std::string(block.header) + std::string(kEnd);
        for (const auto& row : kTransaction) {
            text += std::string(row.label) +
                    Value(row, Cut(reply, block.base + row.start, row.count), dateText);
            text += kEnd;
        }
        text += Separator();
    }
    for (const auto& record : kHistory) {
        // History records are shown as 32 raw digits, with no decoding.
        text += std::string(record.header) + std::string(kEnd) + std::string(record.label) +
                Cut(reply, record.start, 32) + std::string(kEnd) + Separator();
    }
    text += "*** 扣款限額 ***" + std::string(kEnd);
    for (const auto& row : kLimits) {
        text += std::string(row.label) + Value(row, Cut(reply, row.start, row.count), dateText);
        text += kEnd;
    }
    text += Separator();
    return text;
}

}  // namespace ps
