// Every form of every payment report, told as a story with the central server: the payment is
// open, its report runs, and the server receives the live form (online) or ReSend holds the stored
// form (offline). The server decodes what it receives as Big5, so the Chinese card words only
// match when the station put Big5 on the wire; the stored files are compared byte for byte.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/text_codec.h"
#include "support/payment_story.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

// Card reference that the stories put into gCCReply; every credit-card form, live and stored, must
// carry it unchanged at its end.
const std::string kRef = "4311950000001234";

// One row of the table: name and mode feed the trace, means picks the report to run, payment is
// what gets opened, live is the one message the server must receive online, and stored is the
// ReSend line offline, or nullopt when no file may be written.
struct FormStory {
    const char* name;
    PayMeans means;
    test::OpenedPayment payment;
    std::string live;
    std::optional<std::string> stored;
};

// Builds a payment from mode, fee, paid, paid earlier, amount due and discount money; the code is
// left as test::OpenedPayment sets it by default. The defaults give a payment with nothing paid
// earlier, nothing owing and no discount money.
test::OpenedPayment Cash(std::string mode, std::string fee, std::string paid,
                         std::string earlier = "0", std::string due = "0",
                         std::string discount = "") {
    test::OpenedPayment p;
    p.mode = std::move(mode), p.fee = std::move(fee), p.paid = std::move(paid),
    p.paidEarlier = std::move(earlier);
    p.due = std::move(due), p.discountMoney = std::move(discount);
    return p;
}

// A card payment of 150 as the card handlers leave it: fee and amount due at 0, paid raised.
test::OpenedPayment Card(std::string mode) {
    // Fee 0 and paid 150 match the 150 put on the card labels and gCCPayMoney in Story, so every
    // card form below carries 150.
    test::OpenedPayment p;
    p.code = "A1234567", p.mode = std::move(mode), p.fee = "0", p.paid = "150";
    return p;
}

// Cash rows show how the live and stored forms differ. For example, overpaid fee 80 and paid 100
// go live as 80 and are stored as 100. Special with paid 300 and 100 earlier goes live as 200 but
// is stored as 300. Fee mode reports 80 in both forms.
std::vector<FormStory> Stories() {
    std::vector<FormStory> v;
    v.push_back({"cash overpaid", PayMeans::Cash, Cash("一般車", "80", "100"),
                 "PayInfo?A123?80?0?0?1?0?OK", "PayInfo2?A123?100?0?0?0?0?OK"});
    v.push_back({"cash monthly rent", PayMeans::Cash, Cash("月租制", "100", "100"),
                 "PayInfo?A123?100?0?4?1?0?S07?OK", "PayInfo2?A123?100?0?4?0?0?OK"});
    v.push_back({"cash special", PayMeans::Cash, Cash("特殊制", "300", "300", "100"),
                 "PayInfo?A123?200?0?1?1?0?OK", "PayInfo2?A123?300?0?1?0?0?OK"});
    v.push_back({"cash car wash", PayMeans::Cash, Cash("洗車業務", "300", "300", "100"),
                 "PayInfo?A123?200?0?2?1?0?OK", "PayInfo2?A123?300?0?2?0?0?OK"});
    v.push_back({"cash fee mode", PayMeans::Cash, Cash("費用制", "80", "100"),
                 "PayInfo?A123?80?0?3?1?0?OK", "PayInfo2?A123?80?0?3?0?0?OK"});
    v.push_back({"cash empty mode", PayMeans::Cash, Cash("", "80", "100"),
                 "PayInfo?A123?80?0?0?1?0?OK", "PayInfo2?A123?100?0?0?0?0?OK"});
    v.push_back({"cash owing with discount money", PayMeans::Cash,
                 Cash("一般車", "300", "50", "0", "250", "20"), "PayInfo?A123?50?1?0?1?20?OK",
                 "PayInfo2?A123?50?1?0?0?20?OK"});

    // With no money taken, the discount report has a live PayInfo3 form only, so nothing may be
    // stored.
    v.push_back({"discount ordinary", PayMeans::Discount, Cash("一般車", "0", "0", "0", "0", "60"),
                 "PayInfo3?A123?0?0?0?1?1?ABCDEFGH?10001?60?OK", std::nullopt});
    v.push_back({"discount special", PayMeans::Discount, Cash("特殊制", "300", "150", "100", "150"),
                 "PayInfo3?A123?150?1?1?1?1?ABCDEFGH?10001?0?OK", "PayInfo2?A123?150?1?1?0?0?OK"});
    v.push_back({"discount car wash", PayMeans::Discount,
                 Cash("洗車業務", "300", "150", "100", "150"),
                 "PayInfo3?A123?150?1?2?1?1?ABCDEFGH?10001?0?OK", "PayInfo2?A123?150?1?2?0?0?OK"});
    // Groups 3 and 4 fall back to plain PayInfo. Here paid 150 less 100 earlier gives 50, with
    // discount money 10.
    v.push_back({"discount fee mode", PayMeans::Discount,
                 Cash("費用制", "300", "150", "100", "150", "10"), "PayInfo?A123?50?1?3?1?10?OK",
                 "PayInfo2?A123?50?1?3?0?10?OK"});
    v.push_back({"discount monthly rent", PayMeans::Discount,
                 Cash("月租制", "300", "150", "100", "150"), "PayInfo?A123?50?1?4?1?0?OK",
                 "PayInfo2?A123?50?1?4?0?0?OK"});
    // Cash taken before the discount closed the payment: stored as the cash report stores it.
    v.push_back({"discount after cash", PayMeans::Discount, Cash("一般車", "100", "50", "0", "50"),
                 "PayInfo3?A123?50?1?0?1?1?ABCDEFGH?10001?0?OK", "PayInfo2?A123?50?1?0?0?0?OK"});
    v.push_back({"discount empty mode", PayMeans::Discount, Cash("", "0", "0", "0", "0", "60"),
                 "PayInfo3?A123?0?0?0?1?1?ABCDEFGH?10001?60?OK", std::nullopt});

    // Mode text paired with the group digit the live forms carry; the empty mode joins group 0.
    const std::vector<std::pair<std::string, int>> modes = {
        {"一般車", 0}, {"特殊制", 1}, {"洗車業務", 2}, {"費用制", 3}, {"月租制", 4}, {"", 0}};
    for (const auto& [mode, group] : modes) {
        const std::string g = std::to_string(group);
        // Stored card forms keep only groups 1 and 2; 0, 3 and 4 are all stored as 0.
        const std::string stored = std::to_string(group == 1 || group == 2 ? group : 0);
        // For iPass and TWPay, groups 3 and 4 go live as plain PayInfo with 150 as both amount and
        // discount field.
        const bool plain = group >= 3;
        v.push_back({"ipass", PayMeans::IPass, Card(mode),
                     plain ? "PayInfo?A1234567?150?0?" + g + "?1?150?OK"
                           : "PayInfoIPass?A1234567?0?0?" + g + "?1?0?一卡通1?150?OK",
                     "PayInfoIPass2?A1234567?0?0?" + stored + "?0?0?一卡通1?150?OK"});
        v.push_back({"twpay", PayMeans::TWPay, Card(mode),
                     plain ? "PayInfo?A1234567?150?0?" + g + "?1?150?OK"
                           : "PayInfoIPass?A1234567?0?0?" + g + "?1?0?TWPay1?150?OK",
                     "PayInfoIPass2?A1234567?0?0?" + stored + "?0?0?TWPay1?150?OK"});
        // EasyCard goes plain only in group 3, with amount 0. Its other live forms use the stored
        // group digit, so monthly rent shows 0, not 4.
        const std::string easyLive =
            group == 3 ? "PayInfo?A1234567?0?0?3?1?0?OK"
                       : "PayInfoIPass?A1234567?0?0?" + stored + "?1?0?悠遊卡1?150?54321?OK";
        // Nothing was paid before: the stored money paid is 150 in every group.
        v.push_back({"easycard", PayMeans::EasyCard, Card(mode), easyLive,
                     "PayInfoIPass2?A1234567?150?0?" + stored + "?0?0?悠遊卡1?150?54321?OK"});
        // Credit card is likewise plain only in group 3, where it keeps the amount 150 and the
        // reference. Its stored form is a PayInfoIPass2 line, not a CCC one.
        const std::string ccLive =
            group == 3 ? "PayInfo?A1234567?150?0?3?1?150?" + kRef + "?OK"
                       : "PayInfoCCC?A1234567?0?0?" + stored + "?1?0?信用卡1?150?" + kRef + "?OK";
        v.push_back({"credit card", PayMeans::CreditCard, Card(mode), ccLive,
                     "PayInfoIPass2?A1234567?0?0?" + stored + "?0?0?信用卡1?150?" + kRef + "?OK"});
    }
    // EasyCard's stored form carries what was paid: Lab_Pay less its tag, or all of it in 1 and 2.
    for (const auto& [mode, paid] :
         std::vector<std::pair<std::string, std::string>>{{"一般車", "100"},
                                                          {"費用制", "100"},
                                                          {"月租制", "100"},
                                                          {"特殊制", "120"},
                                                          {"洗車業務", "120"}}) {
        // Paid 120 with 20 earlier: groups 0, 3 and 4 store 120 − 20 = 100, while groups 1 and 2
        // store all 120, as the table's second member states.
        auto p = Card(mode);
        p.paid = "120", p.paidEarlier = "20", p.fee = "120";
        const int g = ModeGroup(mode);
        const std::string stored = std::to_string(g == 1 || g == 2 ? g : 0);
        v.push_back(
            {"easycard paid earlier", PayMeans::EasyCard, p,
             g == 3 ? "PayInfo?A1234567?100?0?3?1?0?OK"
                    : "PayInfoIPass?A1234567?0?0?" + stored + "?1?0?悠遊卡1?150?54321?OK",
             "PayInfoIPass2?A1234567?" + paid + "?0?" + stored + "?0?0?悠遊卡1?150?54321?OK"});
    }
    return v;
}

// One fresh station and acking server per row, with the payment already open when the report is
// sent.
struct Story {
    test::SimStation s;
    test::AckingServer server{s.platform};
    // Filled by the change hook in arrival order, so a test can compare the whole sequence and not
    // just the last text.
    std::vector<std::string> shown;  // every text the message line showed

    explicit Story(const FormStory& f) {
        s->CreateWorkingFolders();
        s->settings().gServerIP = test::kServerHost;
        s->settings().gStationID = "S07";
        s->settings().gEMDeviceID = "54321";
        // Both discount factors are 1.0, the same values FaultRun uses, so the card amounts stay
        // at the 150 every form expects.
        s->settings().gIPassDisCount = 1.0f;
        s->state().gEMDisCount = 1.0f;
        test::OpenPayment(*s, f.payment);
        s->screen()["frm_Touch.Label8"].setCaption("150");
        s->screen()["Lab_TWPay_Money"].setCaption("150");
        s->state().gCCPayMoney = 150;
        s->state().gCCReply = kRef;
        // The hook runs on each caption change, which records repeated texts as well as distinct
        // ones.
        s->screen().onChange("Lab_Message", Prop::Caption,
                             [this] { shown.push_back(s->screen()["Lab_Message"].caption()); });
    }
    // Binary mode keeps the Big5 bytes and the trailing CRLF exactly as written, so they can be
    // compared byte for byte.
    std::string fileBytes(const std::filesystem::path& f) {
        std::ifstream in(f, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST(PaymentReportForms, OnlineTheServerReceivesTheLiveFormOnce) {
    for (const auto& f : Stories()) {
        SCOPED_TRACE(std::string(f.name) + " / " + f.payment.mode);
        Story st(f);
        test::SendReport(*st.s, f.means);
        // 15 s lets the send, the acknowledgement and any resend finish; a resend would add a
        // second message and fail the next check.
        st.s.loop().advance(15000);
        EXPECT_EQ(st.server.reports(), (std::vector<std::string>{f.live}));
        ASSERT_FALSE(st.shown.empty());
        // Only a discount in groups 0–2 opens with the processing text; every other report first
        // shows the sending text.
        EXPECT_EQ(st.shown.front(), f.means == PayMeans::Discount && ModeGroup(f.payment.mode) <= 2
                                        ? "資料處理中\r\n請稍帶一會兒"
                                        : "將資料傳送至主機");
        EXPECT_TRUE(st.s->reporting().StoredReports().empty());
        EXPECT_TRUE(st.s->reporting().store().waitingReports().empty());
        EXPECT_FALSE(st.s->reporting().LiveReportWaiting());
        // Online, the acknowledgement flag is set and gPayInfoMsg keeps the exact live form, while
        // the session and Lab_ID tag are cleared.
        EXPECT_TRUE(st.s->state().mPayInfoAck);
        EXPECT_EQ(st.s->reporting().gPayInfoMsg, f.live);
        EXPECT_EQ(st.s->screen()["Lab_ID"].tag(), "");
        EXPECT_FALSE(st.s->state().gPaySession);
        EXPECT_EQ(st.s->state().gPayCode, f.payment.code) << "kept for the acknowledgement";
    }
}

TEST(PaymentReportForms, OfflineReSendHoldsTheStoredFormAsOneBig5Line) {
    for (const auto& f : Stories()) {
        SCOPED_TRACE(std::string(f.name) + " / " + f.payment.mode);
        Story st(f);
        // The server stays unreachable for the whole story, so the report can only end in ReSend
        // or be lost.
        st.s.platform.net().setUnreachable(test::kServerHost, true);
        test::SendReport(*st.s, f.means);
        st.s.loop().advance(15000);
        EXPECT_TRUE(st.server.reports().empty());
        // Expected message-line sequences: the error text with the automatic-resend notice when a
        // file was written, or the error text alone when nothing could be stored.
        const std::vector<std::string> stored = {"主機連線有錯誤\r\n系統將會自動重送您的繳費資訊"};
        const std::vector<std::string> lost = {"主機連線有錯誤\r\n"};
        const auto files = st.s->reporting().StoredReports();
        if (f.stored) {
            ASSERT_EQ(files.size(), 1u);
            // The file holds exactly one line, the stored form in Big5 ending in CRLF, and its
            // name ends in the payment code.
            EXPECT_EQ(st.fileBytes(files[0]), Utf8ToBig5(*f.stored).bytes + "\r\n");
            EXPECT_TRUE(files[0].filename().string().ends_with("_" + f.payment.code + ".txt"));
            EXPECT_EQ(st.shown, stored);
        } else {
            EXPECT_TRUE(files.empty()) << "a discount report without money has no stored form";
            EXPECT_EQ(st.shown, lost);
        }
        EXPECT_TRUE(st.s->reporting().store().waitingReports().empty());
        // Offline the pay code is cleared, whereas online it is kept for the acknowledgement.
        EXPECT_EQ(st.s->state().gPayCode, "");
        EXPECT_EQ(st.s->screen()["Lab_ID"].tag(), "");
        EXPECT_FALSE(st.s->state().gPaySession);
    }
}

}  // namespace
}  // namespace ps
