/*
 * Maps a reader status code to its display text and a write-failure flag. LookUpIPassStatus parses
 * four upper-case hex digits and scans kStatus in order for the first row whose range holds the
 * value. RowText then gives the row's fixed text, or builds one from the value's offset in the
 * range. A malformed code and an unlisted code both give kOther with no write failure.
 * IPassStatusCodeCount sums the widths of all rows.
 */
#include "ipass/ipass_status.h"

#include <cstdint>

namespace ps {
namespace {

// How a row gives its text: as written, or generated from the code's place in its range.
enum class Text { Fixed, Auth, ReadBlock, WriteBlock };

// Each row covers a range of codes from first to last with one kind of text; a single code has
// first equal to last.
struct StatusRow {
    uint16_t first;
    uint16_t last;
    std::string_view text;
    Text kind = Text::Fixed;
    // This is set on the rows whose failure is a write to the card.
    bool writeError = false;
};

// In lookup order.
constexpr StatusRow kStatus[] = {
    {0x0001, 0x0001, "命令格式錯誤"},
    {0x0002, 0x0002, "命令類別錯誤"},
    {0x0003, 0x0003, "BCC 錯誤"},
    {0x0004, 0x0004, "命令接收逾時"},
    {0x0005, 0x0005, "資料長度錯誤"},
    {0x0006, 0x0006, "讀卡機尚未認證"},
    {0x0007, 0x0007, "讀卡機已鎖"},
    {0x0008, 0x0008, "SAM 卡尚未認證成功"},
    {0x0009, 0x0009, "資料接收長度溢位"},
    {0x0033, 0x0033, "讀卡機狀態錯誤"},
    {0x0034, 0x0034, "無法取得讀卡機編號"},
    {0x0065, 0x0065, "讀卡機認證碼錯誤"},
    {0x0066, 0x0066, "R1 長度錯誤"},
    {0x0067, 0x0067, "Auth Code 長度錯誤"},
    {0x0097, 0x0097, "電源重置失敗"},
    {0x0098, 0x0098, "Select AID 失敗"},
    {0x0099, 0x0099, "GetData 失敗"},
    {0x009A, 0x009A, "GetRandom 失敗"},
    {0x009B, 0x009B, "SAM 認證失敗"},
    {0x009C, 0x009C, "Get SessionKey 失敗"},
    {0x009D, 0x009D, "無 SAM 卡錯誤"},
    {0x009E, 0x009E, "押 TAC 錯誤"},
    {0x0191, 0x0191, "詢卡失敗(無卡)"},
    {0x0192, 0x0192, "多卡錯誤"},
    {0x00FB, 0x010A, "", Text::Auth},
    {0x010B, 0x014A, "", Text::ReadBlock},
    {0x014B, 0x0189, "", Text::WriteBlock, true},
    {0x018A, 0x018A, "EV BEV Format Error"},
    {0x018B, 0x018B, "讀取六筆交易紀錄最新一筆錯誤"},
    {0x018C, 0x018C, "Decrement S2B0 Error 或 Increment S2B0 Error", Text::Fixed, true},
    {0x018D, 0x018D, "Decrement S2B1 Error 或 Restore S2B0 to S2B1 Error", Text::Fixed, true},
    {0x018E, 0x018E, "Increment S2B1 Error", Text::Fixed, true},
    {0x018F, 0x018F, "Restore S2B1 to S2B0 Error", Text::Fixed, true},
    {0x0190, 0x0190, "寫入六筆交易紀錄最新一筆錯誤", Text::Fixed, true},
    {0x01F5, 0x01F5, "發卡單位非 0x09"},
    {0x01F6, 0x01F6, "S1B0 卡片有效日期逾期"},
    {0x01F7, 0x01F7, "S1B0 卡片版本非 0x02"},
    {0x01F8, 0x01F8, "S1B0 卡片狀態非 0x01/0x02"},
    {0x01F9, 0x01F9, "不同卡號主備電子票值不符，修復 失敗"},
    {0x01FA, 0x01FA, "交易指標錯誤"},
    {0x01FB, 0x01FB, "個人效期逾期"},
    {0x01FC, 0x01FC, "主備電子票證負值"},
    {0x01FD, 0x01FD, "同卡號電子票證復原失敗"},
    {0x0259, 0x0259, "未先讀卡就執行進出場交易錯誤"},
    {0x025A, 0x025A, "執行交易之卡號與讀卡不同錯誤"},
    {0x025B, 0x025B, "扣款超過負值限制錯誤(0 元)"},
    {0x025C, 0x025C, "付款狀態代入參數值錯誤"},
    {0x025D, 0x025D, "自動加值旗標錯誤"},
    {0x025E, 0x025E, "不允許的加值金額錯誤"},
    {0x025F, 0x025F, "超過卡片額度 10,000 元"},
    {0x0260, 0x0260, "自動加值總次數不合法"},
    {0x0261, 0x0261, "自動加值資格不符合"},
    {0x030B, 0x030B, "NO_ENTRY_RECORD_ERR"},
    {0x030C, 0x030C, "ENTRY_DUPLICATE_ERR"},
    {0x030D, 0x030D, "EV_DEDUCT_NEGATIVE_LIMIT_ERR"},
    {0x030E, 0x030E, "2RECORD_ENTRY_FULL_ERR"},
    {0x030F, 0x030F, "PAYMENT_STATUS_ERR"},
    {0x0310, 0x0310, "DUPLICATE_WRITE_CARD_ERR"},
};

// This text is given for a code that is not four upper-case hex digits, and for a code that no row
// holds.
constexpr std::string_view kOther = "其他錯誤";

// The code as a number when it is four upper-case hex digits.
bool ParseCode(std::string_view code, uint16_t& v) {
    // Lower-case digits fail, so "00fb" gives kOther even though "00FB" is listed.
    if (code.size() != 4) return false;
    v = 0;
    for (char c : code) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        // Four hex digits fit in 16 bits, so the sum never wraps.
        v = static_cast<uint16_t>(v * 16 + d);
    }
    return true;
}

std::string RowText(const StatusRow& row, int k) {
    switch (row.kind) {
        case Text::Auth:
            // The codes 0x00FB to 0x010A are 16 codes, k 0 to 15: 0x00FC gives "Auth. S1 Error".
            return "Auth. S" + std::to_string(k) + " Error";
        case Text::ReadBlock:
            // There are four blocks per sector: 0x0110 is k 5, which gives "ReadBlock S1B1 Error".
            return "ReadBlock S" + std::to_string(k / 4) + "B" + std::to_string(k % 4) + " Error";
        // The k + 1 shifts the series: 0x014B, k 0, gives "WriteBlock S0B1 Error", and the last of
        // its 63 codes, 0x0189, gives S15B3.
        case Text::WriteBlock:
            // The series starts at sector 0 block 1: block 0 of sector 0 is never written.
            return "WriteBlock S" + std::to_string((k + 1) / 4) + "B" +
                   std::to_string((k + 1) % 4) + " Error";
        case Text::Fixed:
            break;
    }
    return std::string(row.text);
}

}  // namespace

IPassStatusText LookUpIPassStatus(std::string_view code) {
    uint16_t v = 0;
    if (!ParseCode(code, v)) return {std::string(kOther), false};
    for (const auto& row : kStatus) {
        // Rows are tried in table order and the first one that holds the code wins; v - row.first
        // is the offset that RowText uses.
        if (v >= row.first && v <= row.last) return {RowText(row, v - row.first), row.writeError};
    }
    return {std::string(kOther), false};
}

int IPassStatusCodeCount() {
    int n = 0;
    // This sums each row's width: for this table, 55 single codes plus the ranges of 16, 64 and 63
    // make 198.
    for (const auto& row : kStatus) n += row.last - row.first + 1;
    return n;
}

}  // namespace ps
