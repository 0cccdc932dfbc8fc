// The EasyCard reader's link and status words, and the request layouts of the reader and the
// authorisation host: tables of replies against ChkRet's results and what it keeps, and golden
// bytes of every layout, built from one reset-reply fixture.
#include <gtest/gtest.h>

#include "core/conversions.h"
#include "easycard/easycard.h"
#include "easycard/em_requests.h"
#include "easycard/em_status.h"
#include "sim/easycard_reader_sim.h"
#include "support/station_fixture.h"

namespace ps::test {
namespace {

// A reply block as the link returns it: header, data, status word, check byte.
std::string Reply(const std::string& data, const std::string& status) {
    // Frames data and status the way the reader link returns them: EMBlockText puts 00 00 and a
    // length byte in front, and EMBlockBytes appends the check byte, so Reply("", "9000") is
    // 0000029000 followed by 92.
    return BytesToHex(EMBlockBytes(EMBlockText(data + status)));
}
std::string Digits(size_t n, char c = '1') {
    return std::string(n, c);
}

// The check bytes here fit an XOR of every byte before them: 00^00^05^80^03^00^00^28 gives AE, and
// 00^00^02^90^00 gives the 92 of the good reply below.
TEST(EMBlock, TheSignOnQueryGoesOutWithItsCheckByte) {
    EXPECT_EQ(BytesToHex(EMBlockBytes(EMBlockText("8003000028"))), "0000058003000028AE");
    EXPECT_TRUE(
        EMReplyBlockGood(HexToBytes("0000029000"
                                    "92")));
    EXPECT_FALSE(
        EMReplyBlockGood(HexToBytes("0000029000"
                                    "93")));                     // check byte
    // The length byte claims three bytes where only 90 00 follow before the check byte.
    EXPECT_FALSE(EMReplyBlockGood(HexToBytes("000003900092")));  // LEN
}

TEST(EMStatus, EightyOneCodesWithTheirTexts) {
    EXPECT_EQ(EMStatusCodeCount(), 81);
    struct Case {
        const char* code;
        const char* text;
    };
    // 640E and FFFF have no text here, yet the ChkRet table below still answers 640E with the bare
    // code.
    const Case cases[] = {
        {"6109", "卡片失效\r\n(請洽悠遊卡公司)"},
        {"6424", "請重新感應卡"},
        {"6088", "請重新感應卡"},
        {"65FF", "系統安全錯誤"},
        {"6403", "票卡額額不足"},
        {"6422", "進出狀態錯誤"},
        {"640E", ""},
        {"FFFF", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EMStatusText(c.code), c.text) << c.code;
}

// A sign-on query's 40 data bytes: ACL 1000, ACB 500, ACC 7, ACCC 9, ROAQ 77 at bytes 34-36.
const std::string kQuery = "E80300F40100070000090000" + Digits(44, '0') + "4D0000" + Digits(6, '0');

// chk sets gEMCmdName before ChkRet because the same status word reads differently per command, as
// 6304 does for SignOnQuery and SignOn.
struct Check : ::testing::Test {
    SimStation st;
    EasyCard& em() { return st->easyCard(); }
    State& s() { return st->state(); }
    std::string chk(const char* op, const std::string& reply) {
        s().gEMCmdName = op;
        return em().ChkRet(reply);
    }
};

TEST_F(Check, StatusWordsGiveTheirResults) {
    struct Case {
        const char* op;
        std::string reply;
        const char* result;
    };
    // Status words with no result, such as 6ABC, and an empty reply give an empty string; 640E,
    // 6418 and 6103 come back as the code itself.
    const std::vector<Case> cases = {
        {"SignOnQuery", Reply(kQuery, "6304"), "開始Offline"},
        {"SignOnQuery", Reply(kQuery, "6305"), "取得額度相關訊息"},
        {"SignOn", Reply(kQuery, "6304"), "設備系統錯誤"},
        {"PPR_ReSet", Reply("", "6308"), "請重新端末驗證"},
        {"PPR_EDCARead", Reply("", "6109"), "卡片失效\r\n(請洽悠遊卡公司)"},
        {"PPR_EDCARead", Reply("", "640E"), "640E"},
        {"PPR_EDCARead", Reply("", "6418"), "6418"},
        {"PPR_EDCARead", Reply("", "6103"), "6103"},
        {"PPR_EDCARead", Reply("", "6ABC"), ""},
        {"PPR_EDCARead", "", ""},
        {"PPR_EDCARead", Reply(Digits(320), "9000"), "Success"},
    };
    for (const auto& c : cases) EXPECT_EQ(chk(c.op, c.reply), c.result) << c.op << " " << c.reply;
}

TEST_F(Check, ASignOnQueryInOfflineFillsTheQuotaValues) {
    // 80 hex digits are the 40 data bytes; the quotas are three-byte little-endian fields, so
    // E80300 is 0x03E8 = 1000, F40100 is 500, and 4D0000 at bytes 34-36 is 77.
    ASSERT_EQ(kQuery.size(), 80u);
    EXPECT_EQ(chk("SignOnQuery", Reply(kQuery, "6304")), "開始Offline");
    EXPECT_EQ(s().gACL_L, "1000");
    EXPECT_EQ(s().gACB_L, "500");
    EXPECT_EQ(s().gACC_L, "7");
    EXPECT_EQ(s().gACCC_L, "9");
    EXPECT_EQ(s().gROAQ_L, 77);
    EXPECT_NE(st->screen()["Text5"].caption().find("gACB_L = 500"), std::string::npos);
}

TEST_F(Check, A6308SignOnOfSeventyDigitsAsksForAnotherAuthorisation) {
    // 58 data digits make a 70-digit block (6 header, 58 data, 4 status, 2 check); that length
    // with SignOn sets the re-authorisation flag and keeps the data.
    EXPECT_EQ(chk("SignOn", Reply(Digits(58, '2'), "6308")), "請重新端末驗證");
    EXPECT_TRUE(em().mEMReAuthNeeded);
    EXPECT_EQ(em().mEMSignOnStatus, "6308");
    EXPECT_EQ(s().gEMSignOnData, Digits(58, '2'));
    // Any other length or operation only gives the text.
    em().mEMReAuthNeeded = false;
    // 56 data digits give a 68-digit block, so only the text comes back and the flag stays down.
    EXPECT_EQ(chk("SignOn", Reply(Digits(56, '2'), "6308")), "請重新端末驗證");
    EXPECT_FALSE(em().mEMReAuthNeeded);
}

TEST_F(Check, OnlyAGoodReplyOfItsOwnLengthIsKept) {
    const std::string record = Digits(320, 'A');
    // 330 and 334 digits: success, nothing kept.
    for (size_t digits : {318u, 322u}) {
        // These make 330- and 334-digit replies; the read still reports Success, but nothing is
        // stored because neither is the 332 digits around a 320-digit record.
        EXPECT_EQ(chk("PPR_EDCARead", Reply(Digits(digits, 'B'), "9000")), "Success");
        EXPECT_EQ(s().gPPR_EDCARead_Respone_String, "") << digits;
    }
    std::string r = record;
    // Record byte 1 is the function byte: 0x19 is kept as its eight bits, 00011001.
    r.replace(2, 2, "19");      // function byte
    // Bytes 2-4 hold the autoload value little-endian: F4 01 00 is 500.
    r.replace(4, 6, "F40100");  // autoload value 500
    EXPECT_EQ(chk("PPR_EDCARead", Reply(r, "9000")), "Success");
    EXPECT_EQ(s().gPPR_EDCARead_Respone_String, r);
    EXPECT_EQ(s().gEMCardFunction, "00011001");
    EXPECT_EQ(s().gCardAutoLoadValue, 500);

    // The reset keeps its data and the quota apart from the offline reset's.
    const std::string data = sim::EasyCardReader::ResetData(1234);
    EXPECT_EQ(chk("PPR_ReSet", Reply(data, "9000")), "Success");
    EXPECT_EQ(s().gEMResetData, data);
    EXPECT_EQ(s().gEMAutoLoadQuota, 1234);
    // The offline reset updates the quota to 99 but leaves gEMResetData at the normal reset's
    // data.
    EXPECT_EQ(chk("PPR_ReSet_Offline", Reply(sim::EasyCardReader::ResetData(99), "9000")),
              "Success");
    EXPECT_EQ(s().gEMResetData, data);
    EXPECT_EQ(s().gEMAutoLoadQuota, 99);
}

TEST(EMRequests, ResetDataCarriesTheMomentTwiceAndTheSerial) {
    const std::string d = EMResetData(DateTime{2021, 12, 24, 8, 5, 9}, "003512");
    // 128 hex digits, 64 bytes; the time and the serial appear as ASCII hex, two digits per
    // character.
    ASSERT_EQ(d.size(), 128u);
    EXPECT_EQ(d.substr(0, 24), "303030303030303030313031");
    EXPECT_EQ(d.substr(24, 28), "3230323131323234303830353039");  // "20211224080509"
    EXPECT_EQ(d.substr(52, 12), "303033353132");                  // "003512"
    EXPECT_EQ(d.substr(64, 8), "30303031");
    // 2021-12-24 08:05:09 counted as if it were UTC: 1,640,333,109 seconds.
    EXPECT_EQ(d.substr(72, 8), "357FC561");
    EXPECT_EQ(d.substr(80),
              "0808000000000008"
              "00000000"
              "11"
              "0000000000000000000000");
    EXPECT_EQ(EMSerialText("9"), "000009");
    EXPECT_EQ(CodeLowBytesHex("AB"), "4142");
}

constexpr const char* kGoldenRequest =
    "016839393930333438303038303033343538383139393900000000DCE3EAF1EA383F464D303132303231313232343"
    "0383035303930303335313230303031FF060D141B222930F850575E656C737A81888F969DA4ABB2B9C0C7CED526"
    "2D343B4249303739112E35013C4300585F666D004A5100000000000000000000E803009EA5ACB3BAC1C8CF899097"
    "00000000000000000000000000000000000000000000000000000000020910171E25171E250000003E454C535A61"
    "686F242B323937767D848B922C333A41484F565D646B727980878E959CA3AAB1B8BFC6CDD4DBE2E9F0F7FE050C13"
    "1A21282F363D444B525960676E757C838A91989FA6ADB4BBC2C9D0D7DEE5ECF3FA01080F161D40474E555C636A71"
    "787F868D949BA2A999A0A7C3CAD1D8DFE6EDF4FBAEB5BC30303030303030303031B0B7BEC5CCD3DAE1E8EFF6FD04"
    "0B1219F2F900070E151C232A31383F464D545B626970777E858C939AA1A8AFB6BDC4CBD210010000";
constexpr const char* kGoldenConfirm =
    "00433939393033343830303830313035323838313939390000DCE3EAF135F3C5619000000000000000000209101"
    "71E25242B323902919CA7B2BDC8D3DEE9F4FF0A15202B36";
constexpr const char* kGoldenSignOn =
    "000086800200008004111E2B3845525F515E6B7885929FACB9C6D3E0EDFA0714212E3B4855626F7C8996A3B0BDCA"
    "D7E4F1FE0B1825323F4C596673808D9AA7B4C1CEDBE8F5020F1C293643505D6A7784919EABB8C5D2DFECF95B0ABA"
    "C7E1EE49560815222F00000000000000000000000000000000000000000000000000000000000000C22D3A471D";

// One simulated reset reply feeds both host layouts, so changing ResetData changes both golden
// strings.
TEST(EMRequests, TheHostLayoutsFromOneResetReply) {
    const std::string reset = sim::EasyCardReader::ResetData(1000);
    const auto request = R6RequestHex(reset, AsciiHex("20211224080509"), "3512");
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, kGoldenRequest);
    const auto confirm =
        R6ConfirmHex(reset, "35F3C561", "9000", sim::EasyCardReader::SignOnReplyData());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(*confirm, kGoldenConfirm);
    // A reset reply one byte short gives no request at all rather than a shifted one.
    EXPECT_FALSE(R6RequestHex(reset.substr(2), AsciiHex("20211224080509"), "3512"));
}

TEST(EMRequests, TheSignOnTakesItsDataFromTheHostsReply) {
    // The authorisation reply of the simulated host: a pattern, the flags, the code "00".
    std::string r(406, '0');
    // 203 bytes: from byte 2 on, each byte is (i*13+5) & 0xFF, so byte 2 is 31 = 0x1F; bytes 0-1
    // then become 00C9, 201, the count of bytes after them.
    for (size_t i = 2; i < 203; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>((i * 13 + 5) & 0xFF));
        r.replace(2 * i, 2, b);
    }
    r.replace(0, 4, "00C9");
    // Flags and the reply code overwrite the pattern: bytes 197-199 are binary-digit pairs, and
    // bytes 67-68 are 30 30, the ASCII digits of the code 00.
    for (auto [at, v] : {std::pair<size_t, const char*>{72, "10"},
                         {75, "00"},
                         {78, "01"},
                         {83, "01"},
                         {86, "00"},
                         {197, "01"},
                         {198, "10"},
                         {199, "11"},
                         {67, "30"},
                         {68, "30"}}) {
        r.replace(2 * at, 2, v);
    }
    const auto data = EMSignOnData(r);
    ASSERT_TRUE(data);
    // Command 8002000080, the 128 data bytes and trailer 1D make the 134 bytes named by the 86
    // length byte of the golden block.
    const std::string block = EMBlockText("8002000080" + *data + "1D");
    EXPECT_EQ(block, kGoldenSignOn);
    EXPECT_EQ(BytesToHex(EMBlockBytes(block)).substr(block.size()), "76");
    // A flag that is no binary digit leaves nothing to send.
    r.replace(2 * 197, 2, "0A");
    EXPECT_FALSE(EMSignOnData(r));
}

}  // namespace
}  // namespace ps::test
