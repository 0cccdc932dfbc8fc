/*
 * Maps the reader's four-digit status words to the texts shown to the user, and each operation
 * name to the reply length a success must have. Both maps are constant tables searched from the
 * front. Texts shared by many words are named constants, so those words show the same message.
 * Lookups compare exact strings, so a lower-case word such as "610a" finds nothing.
 */
#include "easycard/em_status.h"

namespace ps {
namespace {

struct StatusRow {
    std::string_view code;
    std::string_view text;
};

constexpr std::string_view kFormat = "指令格式錯誤";
constexpr std::string_view kTapAgain = "請重新感應卡";
constexpr std::string_view kNotApplicable = "票卡不適用";
constexpr std::string_view kCardData = "票卡資料錯誤";
// The CR LF splits this message over two lines where it is shown.
constexpr std::string_view kBlocked = "卡片失效\r\n(請洽悠遊卡公司)";
constexpr std::string_view kDevice = "設備系統錯誤";
constexpr std::string_view kSecurity = "系統安全錯誤";
constexpr std::string_view kNoExtension = "票卡不需展期";
constexpr std::string_view kAutoload = "自動加值錯誤";
constexpr std::string_view kInOut = "進出狀態錯誤";

// Each word appears once, so the first match is the only one; adding a row also raises
// EMStatusCodeCount.
constexpr StatusRow kStatus[] = {
    {"6001", kFormat},        {"6002", kFormat},        {"6003", kFormat},
    {"6004", kFormat},        {"6005", kFormat},        {"6088", kTapAgain},
    {"6201", kTapAgain},      {"6202", kTapAgain},      {"6203", kTapAgain},
    {"6205", kTapAgain},      {"6206", kTapAgain},      {"6404", kTapAgain},
    {"6424", kTapAgain},      {"6101", kNotApplicable}, {"6104", kNotApplicable},
    {"6417", kNotApplicable}, {"6419", kNotApplicable}, {"6102", kCardData},
    {"6105", kCardData},      {"6106", kCardData},      {"6107", kCardData},
    {"610A", kCardData},      {"610B", kCardData},      {"610C", kCardData},
    {"641B", kCardData},      {"6423", kCardData},      {"6108", "票卡已過期"},
    {"6109", kBlocked},       {"610F", kBlocked},       {"6406", kBlocked},
    {"610D", "票卡為預售"},   {"610E", "使用次數已滿"}, {"6111", kDevice},
    {"6207", kDevice},        {"6208", kDevice},        {"6302", kDevice},
    {"6303", kDevice},        {"6306", kDevice},        {"6307", kDevice},
    {"6309", kDevice},        {"630A", kDevice},        {"630B", kDevice},
    {"630C", kDevice},        {"6502", kDevice},        {"6503", kDevice},
    {"6504", kDevice},        {"6505", kDevice},        {"6506", kDevice},
    {"6507", kDevice},        {"6508", kDevice},        {"6509", kDevice},
    {"6204", "多卡不處理"},   {"6301", kSecurity},      {"6405", kSecurity},
    {"641A", kSecurity},      {"6501", kSecurity},      {"65FF", kSecurity},
    {"6401", "交易無法取消"}, {"6402", "超過票卡額度"}, {"6403", "票卡額額不足"},
    {"6407", kNoExtension},   {"6408", kNoExtension},   {"6409", kAutoload},
    {"640A", kAutoload},      {"640B", "資料不存在"},   {"640C", "超出日限額"},
    {"640D", "超出次限額"},   {"640F", "請重新操作"},   {"6410", "票卡非普通卡"},
    {"6411", "票卡內無押金"}, {"6412", "餘額超過1000"}, {"6413", "製卡未滿三月"},
    {"6414", "使用未滿五次"}, {"6415", "交易需連線"},   {"6416", "旗標已啟用"},
    {"641C", "SAM資料錯誤"},  {"641D", "超出日限次"},   {"641E", "票卡餘額異常"},
    {"6420", "超過停車限制"}, {"6421", kInOut},         {"6422", kInOut},
};

struct LengthRow {
    std::string_view operation;
    int digits;
};

// These count digits of the whole block: 512 digits are 256 bytes, which leave 252 after NAD, PCB,
// LEN and the check byte; that is 250 data bytes plus the two-byte status word.
constexpr LengthRow kReplyLengths[] = {
    {"PPR_ReSet", 512}, {"PPR_ReSet_Offline", 512}, {"SignOnQuery", 92},
    {"SignOn", 70},     {"PPR_EDCARead", 332},      {"PPR_EDCADeduct", 256},
};

}  // namespace

std::string_view EMStatusText(std::string_view status) {
    for (const auto& row : kStatus) {
        if (row.code == status) return row.text;
    }
    // An unknown word gives an empty view, which callers must read as no text.
    return {};
}

int EMStatusCodeCount() {
    // The count follows the table's size.
    return static_cast<int>(std::size(kStatus));
}

int EMReplyDigits(std::string_view operation) {
    for (const auto& row : kReplyLengths) {
        if (row.operation == operation) return row.digits;
    }
    // A name missing from the table, or spelled or cased differently, gives 0.
    return 0;
}

}  // namespace ps
