// The iPass status codes: their texts and the write-error flag.
#include "ipass/ipass_status.h"

#include <gtest/gtest.h>

#include <vector>

namespace ps {
namespace {

// Only an exact match of four upper-case hex digits finds a text. Lower case, a missing leading
// zero, an empty code or an unlisted code all give "其他錯誤", with no write error. The write-error
// flag is set for the write-block, decrement/increment and log-write failures shown.
TEST(IPassStatus, TableCases) {
    struct Case {
        const char* code;
        const char* text;
        bool writeError;
    };
    const std::vector<Case> cases = {
        {"0001", "命令格式錯誤", false},
        {"0006", "讀卡機尚未認證", false},
        {"0191", "詢卡失敗(無卡)", false},
        {"0192", "多卡錯誤", false},
        {"00FB", "Auth. S0 Error", false},
        {"010A", "Auth. S15 Error", false},
        {"010B", "ReadBlock S0B0 Error", false},
        {"014A", "ReadBlock S15B3 Error", false},
        {"014B", "WriteBlock S0B1 Error", true},
        {"014E", "WriteBlock S1B0 Error", true},
        {"0189", "WriteBlock S15B3 Error", true},
        {"018A", "EV BEV Format Error", false},
        {"018B", "讀取六筆交易紀錄最新一筆錯誤", false},
        {"018C", "Decrement S2B0 Error 或 Increment S2B0 Error", true},
        {"0190", "寫入六筆交易紀錄最新一筆錯誤", true},
        {"01F9", "不同卡號主備電子票值不符，修復 失敗", false},
        {"025F", "超過卡片額度 10,000 元", false},
        {"0310", "DUPLICATE_WRITE_CARD_ERR", false},
        {"0000", "其他錯誤", false},
        {"FFFF", "其他錯誤", false},
        {"014b", "其他錯誤", false},
        {"", "其他錯誤", false},
        {"14B", "其他錯誤", false},
        {"0311", "其他錯誤", false},
    };
    for (const auto& c : cases) {
        const auto got = LookUpIPassStatus(c.code);
        EXPECT_EQ(got.text, c.text) << c.code;
        EXPECT_EQ(got.writeError, c.writeError) << c.code;
    }
    // Pins the table's size, so adding or dropping a code shows up here.
    EXPECT_EQ(IPassStatusCodeCount(), 198);
}

}  // namespace
}  // namespace ps
