// The EasyCard payment's request bytes and the card-data view of a read reply.
#include "easycard/em_card_record.h"

#include <gtest/gtest.h>

#include "core/conversions.h"
#include "easycard/em_requests.h"
#include "platform/text_codec.h"

namespace ps::test {
namespace {

TEST(EMPaymentRequests, TheSearchBlockAndTheAmountBytes) {
    EXPECT_EQ(BytesToHex(EMBlockBytes(EMBlockText("8051020204" + AmountLE3(120) + "0009"))),
              "00000A80510202047800000009AE");
    struct Case {
        int32_t amount;
        const char* bytes;
    };
    const Case cases[] = {{50, "320000"}, {300, "2C0100"}, {32768, "008000"}, {0, "000000"}};
    for (const auto& c : cases) EXPECT_EQ(AmountLE3(c.amount), c.bytes) << c.amount;
    EXPECT_EQ(EMStatusWord("0000029000"
                           "92"),
              "9000");
    EXPECT_EQ(EMStatusWord("00"), "");
}

// A read reply of 332 digits: header, a record of zeros with the given fields, 9000, check.
std::string ReadReply(std::initializer_list<std::pair<size_t, const char*>> fields) {
    std::string record(320, '0');
    for (const auto& [byte, hex] : fields) record.replace(2 * byte, std::string(hex).size(), hex);
    return "0000A2" + record + "9000" + "00";
}

// The value shown on the view's line with this label.
std::string Line(const std::string& view, const std::string& label) {
    const size_t at = view.find(label);
    if (at == std::string::npos) return "(no line)";
    const size_t from = at + label.size();
    return view.substr(from, view.find("\r\n", from) - from);
}

TEST(EMCardView, FieldsAreShownInTheirForms) {
    const std::string reply = ReadReply({{15, "FFFF"},      // 自動加值金額
                                         {17, "F401"},      // 票卡最大額度上限
                                         {5, "00000000"},   // 票卡起始日期
                                         {56, "01020304"},  // the last top-up's device
                                         {22, "322B"}});    // 身份到期日
    const std::string view = EMCardInfoText(reply, PackedDateText("322B"));
    EXPECT_EQ(Line(view, "自動加值金額： "), "FFFF ( -1 ) ");
    EXPECT_EQ(Line(view, "票卡最大額度上限： "), "F401 (  500 ) ");
    EXPECT_EQ(Line(view, "票卡起始日期： "), "00000000 ( 19700101000000 ) ");
    EXPECT_EQ(Line(view, "交易設備編號： "), "01020304 ( 3000513 ) ");
    EXPECT_EQ(Line(view, "身份到期日： "), "322B (  2001, 9, 18 )");
    EXPECT_EQ(PackedDateText("322B"), " (  2001, 9, 18 )");
}

TEST(EMCardView, AWholeReplyRunsOutInTheLastBlocks) {
    const std::string view = EMCardInfoText(ReadReply({}), PackedDateText("0000"));
    // The transfer record has only 14 digits left: record bytes 156-159, 9000 and the check.
    EXPECT_EQ(Line(view, "URT  轉乘記錄： "), std::string(8, '0') + "9000" + "00");
    EXPECT_EQ(Line(view, "最新自動加值次數： "), "");
    EXPECT_EQ(Line(view, "日限額額度： "), " (  0 ) ");
    EXPECT_EQ(Line(view, "日限額日期： "), " (  1980, 0, 0 )");
    // Blocks follow each other directly after their separators.
    const std::string sep = std::string(66, '-') + "\r\n";
    EXPECT_NE(view.find(sep + "*** VAR 最後一筆加值記錄 ***\r\n"), std::string::npos);
    EXPECT_TRUE(view.ends_with(sep));
    EXPECT_TRUE(view.starts_with("卡號： 00000000\r\n發卡公司： 00\r\n"));
}

}  // namespace
}  // namespace ps::test
