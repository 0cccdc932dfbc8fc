// The e-invoice on the simulated printer component: the server's print commands put each number on
// paper once, the marker folders, the slips, the status check and its warnings, and the purge.
#include <gtest/gtest.h>

#include <fstream>

#include "einvoice/einvoice.h"
#include "platform/einvoice_proof.h"
#include "support/link_fixture.h"

namespace ps::test {
namespace {

// Fixed station clock for every print. The exit time on the slips, 2021/12/04 09:05:07, comes from
// this value.
constexpr DateTime kPrintTime{2021, 12, 4, 9, 5, 7};
// QR key written to EInvoiceQR.key by the fixture. The tests expect it passed through unchanged as
// a field of the ElcInv call.
constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

// The done-when job: QZ24681357, random code 7391, buyer 04595257, amount 100.
std::string Job(const std::string& number = "QZ24681357", const std::string& amount = "100",
                const std::string& buyer = "04595257") {
    // g0 number ^ g1 period ^ g2 random ^ g3 buyer ^ g4 company 2 ^ g5 amount ^ g6 company 1 ^
    // g7 seller ^ g8 ^ g9 count ^ g10
    return number + "^11011^7391^" + buyer + "^測試停車場 02-25051234^" + amount +
           "^澄朔岳科技 ^24681357^^2^";
}

// A station built from ini text, with the e-invoice printer on port 4. Each constructed station
// starts with an empty printer journal, no server messages and a successful ElcInv result.
struct EInvStation : LinkStation {
    // Extra ini lines are appended after the defaults. A test passes, say, "EInvoiceCom=0\n" to
    // override a setting or "IngroHalfCut=1\n" to add one.
    explicit EInvStation(const std::string& ini = "")
        : LinkStation("[Client]\nMachineID=2\nEInvoiceCom=4\nParkName=測試停車場\n" + ini) {
        // The key file is written with a trailing CRLF. The expected ElcInv text shows the key
        // without it, so the line end must be dropped when the file is read.
        std::ofstream(dir.path() / "EInvoiceQR.key") << kKey << "\r\n";
        // Start-up messages and printer calls are cleared below. Each test therefore sees only
        // what its own commands cause.
        start();
        loop().advance(100);
        // The clock is set after the 100 ms advance, so every print is stamped at kPrintTime and
        // not 100 ms later.
        loop().setNow(kPrintTime);
        server.clearMessages();
        label("Label57").setCaption("12");  // no keep-alive due on the heartbeat
        journal().calls.clear();
        journal().elcInvResult = 0;
        // Pay code and login time feed the slips. The login time reappears as the entry time,
        // reformatted with padding to 2021/12/04 08:01:02.
        station->state().gPayCode = "A1234";
        station->state().gLogInTime = "2021/12/4 8:01:02";
    }
    SimEInvoiceJournal& journal() { return platform.einvoice(); }
    EInvoice& einv() { return station->eInvoice(); }
    // The 1500 ms advance gives the station time to read and act on the server line before the
    // test inspects the journal or replies.
    void command(const std::string& text) {
        server.send(text);
        loop().advance(1500);
    }
    // A printed or refused number leaves <number>.txt in EInv_Txt or EInv_Err under the station
    // directory.
    bool marker(const char* folder, const std::string& number) {
        return std::filesystem::exists(dir.path() / folder / (number + ".txt"));
    }
    // Matches only "ElcInv " with its space, so ElcInvCutType, ElcInvText and ElcInvGetStaStr are
    // not counted. The result is the number of invoices actually sent to paper.
    size_t elcInvCalls() {
        return std::count_if(journal().calls.begin(), journal().calls.end(),
                             [](const std::string& c) { return c.starts_with("ElcInv "); });
    }
};

TEST(EInvoiceTables, TaxSplitTaxNumbersPeriodsAndNumbers) {
    // The expected pairs fit amount / 1.05 rounded to the nearest unit, with the sign kept. For
    // example, 30 / 1.05 = 28.57 gives 29, and 21 / 1.05 = 20 exactly.
    for (auto [amount, net] : {std::pair{30, 29}, {100, 95}, {21, 20}, {0, 0}, {1, 1}, {-100, -95}})
        EXPECT_EQ(NetOfTax(amount), net) << amount;
    for (auto [number, ok] : {std::pair{"00000064", true},
                              {"00000070", true},
                              {"00000079", true},
                              {"00000065", false},
                              {"00000078", false},
                              {"04595257", true},
                              // Numbers issued since the divisor became 5: the sum 5, 25, and
                              // 14 + 1 through a seventh digit 7.
                              {"00000005", true},
                              {"10458570", true},
                              {"00000074", true},
                              // Wrong under either divisor (sums 42 and 12, 12 + 1).
                              {"12345678", false},
                              {"00000072", false},
                              {"0459525", false},
                              {"045952571", false},
                              {"0459525a", false},
                              {"", false}})
        EXPECT_EQ(CheckTaxIdNumber(number), ok) << number;
    // Each two-month period is named by its odd month: months 1 and 2 both give 11001, and 11 and
    // 12 give 11011. The leading digits stay the same through the year.
    for (auto [month, period] : {std::pair{1, "11001"},
                                 {2, "11001"},
                                 {3, "11003"},
                                 {10, "11009"},
                                 {11, "11011"},
                                 {12, "11011"}})
        EXPECT_EQ(InvoicePeriod(DateTime{2021, month, 15}), period) << month;
    // A number is exactly two capital letters and eight digits. Lower case, a short or long
    // number, or a digit in the letter part fail, and so does a path like "../x" that could
    // otherwise name a marker file.
    for (auto [number, ok] : {std::pair{"QZ24681357", true},
                              {"AB12345678", true},
                              {"qz24681357", false},
                              {"../x", false},
                              {"QZ2468135", false},
                              {"QZ246813570", false},
                              {"Q124681357", false}})
        EXPECT_EQ(IsInvoiceNumber(number), ok) << number;
}

TEST(EInvoicePrint, FirstPrintThenDetailSlipStatusAndMarker) {
    EInvStation st;
    // A job whose buyer is set prints the invoice and the detail slip in one session, opened by
    // create and closed by release.
    st.command("PrintEInvoice?" + Job() + "?OK");
    const auto& calls = st.journal().calls;
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "create");
    // Cut type 0 before the invoice and cut type 1 after it. With a buyer and no half-cut setting,
    // this order keeps the invoice and its detail slip apart.
    EXPECT_EQ(calls[1], "ElcInvCutType 4,0");
    // The item text joins the pay code, entry time and exit time. The last field is a fixed note
    // about exchanging the invoice within seven days.
    EXPECT_EQ(calls[2], std::string("ElcInv 4,-16,0,1:1:1:1:0,11011,QZ24681357,7391,") + kKey +
                            ",24681357,04595257,100,停車費:1:100:繳費代碼：A1234   進場時間~"
                            "2021/12/04 08:01:02   離場時間~2021/12/04 09:05:07,"
                            "更換發票請於開立日7天內辦理,逾期恕不受理");
    EXPECT_EQ(calls[3], "ElcInvCutType 4,1");
    // For 100 the slip shows 95 net and 5 tax, the split NetOfTax gives. Company name and phone
    // come from splitting the job's company text at its space, with the park name added.
    EXPECT_EQ(st.journal().texts(),
              (std::vector<std::string>{
                  "          交 易 明 細", "發票號碼：QZ24681357", "營業人統編：24681357",
                  "營業人公司：澄朔岳科技 測試停車場", "營業人電話：02-25051234",
                  "買受人統編：04595257", "繳費代碼：A1234", "進場時間：2021/12/04 08:01:02",
                  "離場時間：2021/12/04 09:05:07", "", "停車費    Q1   100 TX",
                  "------------------------", "未稅金額：$95", "稅額：$5", "總額：$100"}));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ElcInvText 4,2,0,買受人統編：04595257"),
              calls.end());
    // The status read comes after the slip, and release is the last call. The read must stay
    // inside the printer session.
    EXPECT_EQ(calls.back(), "release");  // the status read ends the job
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ElcInvGetStaStr 4"), calls.end());
    // The state reply carries 0 for a completed print.
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"EInvoicePrintState?QZ24681357?0?OK"});
    // The EInv_Txt marker is what later jobs for the same number are checked against.
    EXPECT_TRUE(st.marker("EInv_Txt", "QZ24681357"));
    EXPECT_FALSE(st.marker("EInv_Err", "QZ24681357"));
    EXPECT_EQ(st.label("Label_Invoice").caption(), "QZ24681357");
}

TEST(EInvoicePrint, ASecondPrintOfANumberPrintsNothingAndIsReported) {
    EInvStation st;
    st.command("PrintEInvoice?" + Job() + "?OK");
    // The repeat goes through the station-addressed R_ command for station 2, the fixture's
    // MachineID. It runs twice to show the refusal holds on every later attempt, not just the
    // first.
    for (int again = 0; again < 2; ++again) {
        st.journal().calls.clear();
        st.server.clearMessages();
        st.command("R_PrintEInvoice?2?" + Job() + "?OK");
        // Not even create is called: the guard runs before the printer is opened.
        EXPECT_EQ(st.journal().calls, std::vector<std::string>{});
        EXPECT_EQ(st.server.messages(),
                  (std::vector<std::string>{"SendEInvoicePayPrintErr?QZ24681357?OK",
                                            "EInvoicePrintState?QZ24681357?-9?OK"}));
        EXPECT_TRUE(st.marker("EInv_Err", "QZ24681357"));
    }
    // The placeholder of the test prints prints every time and leaves no marker.
    for (int i = 0; i < 2; ++i) {
        st.server.clearMessages();
        // AB12345678 is printed on every request and never marked. Both loops reach ElcInv, giving
        // the count of 2 below.
        st.command("PrintEInvoice?" + Job("AB12345678") + "?OK");
        EXPECT_EQ(st.server.messages(),
                  std::vector<std::string>{"EInvoicePrintState?AB12345678?0?OK"});
    }
    EXPECT_EQ(st.elcInvCalls(), 2u);
    EXPECT_FALSE(st.marker("EInv_Txt", "AB12345678"));
}

// The site keeps the marker folders on another disk, with links of its own in their place: the
// guard finds the number printed there, whether this station printed it or it was marked there
// before the first print, and a second print of it is refused.
TEST(EInvoicePrint, MarkerFoldersTheSiteKeepsElsewhereStillGuardTheNumber) {
    // Both orders are covered: the number marked here through the link, and a marker already on
    // the other disk before this station ever printed it.
    for (const bool markedBefore : {false, true}) {
        SCOPED_TRACE(markedBefore ? "marked on the other disk before the first print"
                                  : "printed here first");
        EInvStation st;
        TempDir disk;
        for (const char* folder : {"EInv_Txt", "EInv_Err"}) {
            // Each folder is moved and replaced by a symbolic link to its new place. Marker writes
            // and lookups must follow the link.
            std::filesystem::rename(st.dir.path() / folder, disk.path() / folder);
            std::filesystem::create_symlink(disk.path() / folder, st.dir.path() / folder);
        }
        // A marker file made only on the other disk must still stop the print.
        if (markedBefore) std::ofstream(disk.path() / "EInv_Txt" / "QZ24681357.txt");
        st.command("PrintEInvoice?" + Job() + "?OK");
        if (!markedBefore) {
            // Only the second command's replies are compared. The first print's state-0 reply is
            // dropped here.
            st.server.clearMessages();
            st.command("PrintEInvoice?" + Job() + "?OK");
        }
        EXPECT_EQ(st.server.messages(),
                  (std::vector<std::string>{"SendEInvoicePayPrintErr?QZ24681357?OK",
                                            "EInvoicePrintState?QZ24681357?-9?OK"}));
        // One paper at most. When the number was marked before, nothing is printed at all.
        EXPECT_EQ(st.elcInvCalls(), markedBefore ? 0u : 1u);
        // Both markers end up on the other disk, and the links themselves are not replaced by real
        // folders.
        EXPECT_TRUE(std::filesystem::exists(disk.path() / "EInv_Txt" / "QZ24681357.txt"));
        EXPECT_TRUE(std::filesystem::exists(disk.path() / "EInv_Err" / "QZ24681357.txt"));
        for (const char* folder : {"EInv_Txt", "EInv_Err"})
            EXPECT_TRUE(std::filesystem::is_symlink(st.dir.path() / folder)) << folder;
    }
}

// Marker folders lost while the station runs are made again, both, before the guard looks: the
// first print of a number leaves EInv_Err there too, empty.
TEST(EInvoicePrint, BothMarkerFoldersAreMadeBeforeTheGuardLooks) {
    EInvStation st;
    // Removing both folders while the station runs checks that the print path creates them itself
    // rather than relying on start-up.
    for (const char* folder : {"EInv_Txt", "EInv_Err"})
        std::filesystem::remove_all(st.dir.path() / folder);
    st.command("PrintEInvoice?" + Job() + "?OK");
    EXPECT_EQ(st.elcInvCalls(), 1u);
    EXPECT_TRUE(st.marker("EInv_Txt", "QZ24681357"));
    ASSERT_TRUE(std::filesystem::is_directory(st.dir.path() / "EInv_Err"));
    // EInv_Err must exist but stay empty, because a first print is not a refusal.
    EXPECT_TRUE(std::filesystem::is_empty(st.dir.path() / "EInv_Err"));
}

TEST(EInvoicePrint, APrinterFaultMidPrintIsReportedAndNeverPrintsTheNumberAgain) {
    // A failure before paper comes out, set up either by a failing create or by a nonzero ElcInv
    // result.
    struct Fault {
        const char* name;
        bool failCreate;
        int16_t elcInv;
    };
    for (const Fault& f : {Fault{"component missing", true, 0}, Fault{"print failed", false, -1}}) {
        EInvStation st;
        st.journal().failCreate = f.failCreate;
        st.journal().elcInvResult = f.elcInv;
        // An all-zero status string is what the status test below reads as not connected, so the
        // fault flag is set after the failed job.
        st.journal().status = "00000000 00000000 00000000 00000000";
        st.command("PrintEInvoice?" + Job() + "?OK");
        // A failed print answers -1, not 0.
        EXPECT_EQ(st.server.messages(),
                  std::vector<std::string>{"EInvoicePrintState?QZ24681357?-1?OK"})
            << f.name;
        // The number is marked even though the print failed. That marker is what turns the
        // server's retry into a refusal.
        EXPECT_TRUE(st.marker("EInv_Txt", "QZ24681357")) << f.name;
        EXPECT_TRUE(st->eInvoice().mWPTFault) << f.name;
        // The server's retry of the same number is refused: one paper at most, and the refusal
        // tells the server what happened.
        st.journal() = {};
        st.journal().elcInvResult = 0;
        st.server.clearMessages();
        st.command("PrintEInvoice?" + Job() + "?OK");
        EXPECT_EQ(st.elcInvCalls(), 0u) << f.name;
        // The check uses back() because the refusal is preceded by the pay-print error line.
        EXPECT_EQ(st.server.messages().back(), "EInvoicePrintState?QZ24681357?-9?OK") << f.name;
    }
}

TEST(EInvoicePrint, BadJobsPrintNothing) {
    // replies is the exact list the server should see. logged says whether the station's error log
    // must grow.
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> replies;
        bool logged;
    };
    // Each bad case must print nothing and leave no marker. For "../x" that means no x.txt one
    // folder above EInv_Txt, where EInv_Txt/../x.txt would land.
    const Case cases[] = {
        {"number that names a path",
         "PrintEInvoice?" + Job("../x") + "?OK",
         {"EInvoicePrintState?../x?-1?OK"},
         true},
        {"amount beyond 32 bits",
         "PrintEInvoice?" + Job("QZ24681357", "99999999999") + "?OK",
         {"EInvoicePrintState?QZ24681357?-1?OK"},
         true},
        {"amount below 0",
         "PrintEInvoice?" + Job("QZ24681357", "-5") + "?OK",
         {"EInvoicePrintState?QZ24681357?-1?OK"},
         true},
        {"reprint of an amount below 0",
         "Re_PrintEInvoice?2?" + Job("QZ24681357", "-5") + "?OK",
         {"EInvoiceRePrintCount?QZ24681357?2?OK"},
         true},
        {"job short of parts", "PrintEInvoice?QZ24681357^11011^7391?OK", {}, true},
        {"another station", "R_PrintEInvoice?3?" + Job() + "?OK", {}, false},
        {"station field no number", "R_PrintEInvoice?x?" + Job() + "?OK", {}, true},
        {"reprint without a count",
         "Re_PrintEInvoice?2?QZ24681357^11011^7391^^^100^^1^?OK",
         {},
         true},
        {"error slip amount no number", "EInvoiceErrMsg?t?r?1?a?b?c?abc?OK", {}, true},
    };
    // A fresh station per case, so no marker or message from one case leaks into the next.
    for (const Case& c : cases) {
        EInvStation st;
        const size_t logBefore = st.errorLog().size();
        st.command(c.command);
        EXPECT_EQ(st.elcInvCalls(), 0u) << c.name;
        EXPECT_TRUE(st.journal().texts().empty()) << c.name;
        EXPECT_EQ(st.server.messages(), c.replies) << c.name;
        // A job for another station is the only case dropped without a log entry. Every malformed
        // job is logged.
        EXPECT_EQ(st.errorLog().size() > logBefore, c.logged) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(st.dir.path() / "EInv_Txt")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(st.dir.path() / "x.txt")) << c.name;
    }
}

TEST(EInvoicePrint, WithoutAPrinterTheNumberIsStillRecorded) {
    // Both the ini line and the live setting turn the printer off, so the call path cannot pick up
    // port 4 from either.
    EInvStation st("EInvoiceCom=0\n");
    st->settings().gEInvoiceCom = 0;
    // The direct call returns -1 without a printer, yet still writes the marker. The number counts
    // as used, and a later job for it would be refused.
    EXPECT_EQ(
        st->eInvoice().PrintEInvoice("11011", "QZ24681357", "7391", "24681357", "", 100, "a b c"),
        -1);
    EXPECT_TRUE(st.marker("EInv_Txt", "QZ24681357"));
    // Not even create is called when there is no printer port.
    EXPECT_TRUE(st.journal().calls.empty());
}

TEST(EInvoicePrint, AloneWithoutBuyerAndHalfCutOnlyOnTheFirstPrint) {
    // IngroHalfCut=1 changes the cut commands and the ElcInv layout field once a buyer is present.
    EInvStation st("IngroHalfCut=1\n");
    st->eInvoice().mCarrierMobile = "/ABC1234";
    st->eInvoice().mCarrierCert = "AB12345678901234";
    // No buyer and no detail setting: the invoice alone.
    st.command("PrintEInvoice?" + Job("QZ00000001", "30", "") + "?OK");
    EXPECT_EQ(st.journal().calls[1], "ElcInvCutType 4,1");
    EXPECT_TRUE(st.journal().texts().empty());
    EXPECT_NE(st.journal().calls[2].find(",1:1:1:1:0,"), std::string::npos);
    // A buyer: detail slip, the half cut, only the mobile carrier line.
    st.journal().calls.clear();
    st.command("PrintEInvoice?" + Job("QZ00000002", "30") + "?OK");
    // With a buyer and the half-cut setting, the layout field gains extra parts after 1:1:1:1:0.
    EXPECT_NE(st.journal().calls[2].find(",1:1:1:1:0:1:25:11:0,"), std::string::npos);
    // Only the mobile carrier line is printed. The cert carrier set on the same station does not
    // appear.
    EXPECT_TRUE(st.journal().printed("手機條碼：/ABC1234"));
    EXPECT_FALSE(st.journal().printed("自然人憑證：AB12345678901234"));
    // For 30 the split is 29 net and 1 tax.
    EXPECT_TRUE(st.journal().printed("未稅金額：$29"));
    EXPECT_TRUE(st.journal().printed("稅額：$1"));

    // The reprint: its count, no half cut, no times, the total as 總計, the answer with g(9).
    for (auto [cmd, count] : {std::pair{"Re_PrintEInvoice", "2"}, {"PrintAgainEInvoice", "0"}}) {
        st.journal().calls.clear();
        st.server.clearMessages();
        // QZ00000002 already has its EInv_Txt marker from the print above. A reprint is still
        // printed, so the reprint path is not blocked by EInv_Txt.
        st.command(std::string(cmd) + "?2?" + Job("QZ00000002", "30") + "?OK");
        const auto& calls = st.journal().calls;
        ASSERT_GE(calls.size(), 3u) << cmd;
        // No half cut on a reprint, and the item text carries only the pay code, without entry and
        // exit times.
        EXPECT_EQ(calls[2], std::string("ElcInv 4,-16,") + count +
                                ",1:1:1:1:0,11011,QZ00000002,7391," + kKey +
                                ",24681357,04595257,30,停車費:1:30:繳費代碼：A1234,"
                                "更換發票請於開立日7天內辦理,逾期恕不受理")
            << cmd;
        const auto t = st.journal().texts();
        // The reprint slip ends with the total labelled 總計, not 總額 as on the first print.
        EXPECT_EQ(t.back(), "總計：$30") << cmd;
        EXPECT_EQ(std::count_if(t.begin(), t.end(),
                                [](const std::string& l) { return l.find("時間：") != l.npos; }),
                  0)
            << cmd;
        // On the reprint the buyer line is sent with 1 as the second argument instead of the 2
        // seen on the first print.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "ElcInvText 4,1,0,買受人統編：04595257"),
                  calls.end());
        EXPECT_EQ(st.server.messages(),
                  std::vector<std::string>{"EInvoiceRePrintCount?QZ00000002?2?OK"})
            << cmd;
    }
}

TEST(EInvoicePrint, AReprintOfARefusedNumberIsRefusedAgain) {
    EInvStation st;
    st.command("PrintEInvoice?" + Job() + "?OK");
    // The second print is refused and writes the number into EInv_Err. That marker, not EInv_Txt,
    // is what stops the reprint below.
    st.command("PrintEInvoice?" + Job() + "?OK");  // refused: marked in EInv_Err
    st.journal().calls.clear();
    st.server.clearMessages();
    st.command("Re_PrintEInvoice?2?" + Job() + "?OK");
    EXPECT_EQ(st.elcInvCalls(), 0u);
    // The refused reprint still sends the reprint count reply, after the pay-print error.
    EXPECT_EQ(st.server.messages(),
              (std::vector<std::string>{"SendEInvoicePayPrintErr?QZ24681357?OK",
                                        "EInvoiceRePrintCount?QZ24681357?2?OK"}));
}

TEST(EInvoiceSlips, CarrierDonationAndErrorSlipsWithTheirTouchTexts) {
    // EnEI_Detail=1 makes the carrier slip print; without it the no-paper job prints nothing.
    EInvStation st("EnEI_Detail=1\n");
    st->eInvoice().mCarrierCert = "AB12345678901234";
    // g8 is the company text of the carrier slip.
    st.command("EInvoiceNoPaper?QZ11111111^^^^^50^^24681357^澄朔岳 停車場 02-1234 x^^?OK");
    // No buyer line appears. The amount 50 is shown as 50 net and 0 tax, not split as on an
    // invoice.
    EXPECT_EQ(st.journal().texts(),
              (std::vector<std::string>{
                  "          交 易 明 細", "營業人統編：24681357", "營業人公司：澄朔岳 停車場",
                  "營業人電話：02-1234", "發票號碼：QZ11111111", "自然人憑證：AB12345678901234",
                  "繳費代碼：A1234", "進場時間：2021/12/04 08:01:02",
                  "離場時間：2021/12/04 09:05:07", "", "停車費    Q1   50 TX",
                  "------------------------", "未稅金額：$50", "稅額：$0", "總計：$50"}));
    EXPECT_EQ(st.journal().calls.back(), "release");
    // The touch screen message is set for a carrier slip.
    EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(),
              "電子發票已存入您的載具\r\n無紙列印，環保救地球");

    st.journal().calls.clear();
    // The earlier command advanced the clock by 1500 ms. Resetting it keeps the exit time on this
    // slip at 09:05:07.
    st.loop().setNow(kPrintTime);
    // Donation fields: g6 company, g8 the charity, g9 the mobile carrier, g10 the donation code.
    st.command(
        "EInvoiceLove?QZ22222222^^^^^0^澄朔岳 停車場^24681357^創世基金會^/ABC1234^"
        "919?OK");
    EXPECT_EQ(
        st.journal().texts(),
        (std::vector<std::string>{
            "捐贈電子發票給特定社福團體", "          交 易 明 細", "營業人統編：24681357",
            "發票號碼：QZ22222222", "特定社福團體：創世基金會", "愛心碼：919", "手機條碼：/ABC1234",
            "營業人公司：澄朔岳 停車場", "繳費代碼：A1234", "進場時間：2021/12/04 08:01:02",
            "離場時間：2021/12/04 09:05:07", "停車費    Q1   0 TX", "", "------------------------",
            "未稅金額：$0", "稅額：$0", "總計：$0"}));
    EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(), "感謝您的愛心捐贈\r\n發揮愛心救助弱勢");

    st.journal().calls.clear();
    // Error slip fields in order are time, message, seller number, two empty fields, phone and
    // amount. The message also goes to the touch screen.
    st.command("EInvoiceErrMsg?2021/12/04 09:00?上傳失敗?24681357???02-1234?60?OK");
    const auto& calls = st.journal().calls;
    EXPECT_EQ(st.journal().texts().front(), "電子發票列印錯誤");
    // The empty company field still prints its label, followed by a space.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ElcInvText 4,1,0,營業人公司： "), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ElcInvText 4,5,1,總計：$60"), calls.end());
    EXPECT_EQ(
        calls[calls.size() - 2],
        "ElcInvText 4,5,1,請撥打客服電話，客服人員將盡速幫你服務並補印，多謝您的諒解與配合。");
    // The error slip is the one slip that ends without reading the printer status.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ElcInvGetStaStr 4"), 0);  // no status read
    EXPECT_EQ(st.label("frm_Touch.Lab_Msg").caption(), "上傳失敗");

    // Without the detail setting the carrier slip is not printed; the donation slip is.
    st->settings().gEnEI_Detail = false;
    st.journal().calls.clear();
    st.command("R_EInvoiceNoPaper?2?QZ11111111^^^^^50^^24681357^a b c^^?OK");
    EXPECT_TRUE(st.journal().calls.empty());
    // Station 3 is not this station, so the donation job is ignored, even though donation slips
    // print without the detail setting.
    st.command("R_EInvoiceLove?3?QZ22222222^^^^^0^a b^1^c^^919?OK");  // another station
    EXPECT_TRUE(st.journal().calls.empty());
    st.command("R_EInvoiceLove?2?QZ22222222^^^^^0^a b^1^c^^919?OK");
    EXPECT_FALSE(st.journal().texts().empty());
}

// One status string with the expected Label94 text, fault flag and warning count after a single
// check.
struct StatusCase {
    const char* name;
    std::string status;
    const char* label94;
    bool fault;
    int32_t count;
    // The warning is sent as "SendEInvoiceWarning?<park> <id>" followed by this text.
    std::string warning;  // the condition text after "<park> <id>", or empty for none
};

TEST(EInvoiceStatus, EdgeCases) {
    // Cover-open warning text. Paper end together with cover open sends this text, not the
    // paper-end one.
    const std::string cover = "號繳費站，電子發票熱感印表機發生錯誤 - 上蓋開啟，請盡速檢查。?OK";
    const std::string end =
        "號繳費站，電子發票熱感印表機發生錯誤 - 已經沒有熱感紙可列印，請盡速檢查。?OK";
    const StatusCase cases[] = {
        {"clean", "00000001 00000000 00000000 00000000", "正常", false, 0, ""},
        {"not connected", "00000000 00100000 00000000 00000000", "無連線", true, 0, ""},
        {"no answer at all", "", "無連線", true, 0, ""},
        {"cover open", "00000001 00100000 00000000 00000000", "正常 上蓋開啟 1次", true, 1, cover},
        {"cover open and paper end", "00000001 00100000 00000000 00000110",
         "正常 上蓋開啟 沒有紙 1次", true, 1, cover},
        // Out of paper is a fault even when the printer also says near end.
        {"near end and paper end", "00000001 00000000 00000000 00110110", "正常 快沒紙 沒有紙 1次",
         true, 1, end},
        {"near end", "00000001 00000000 00000000 00110000", "正常 快沒紙 1次", false, 1,
         "號繳費站，電子發票熱感印表機紙張警示 - 快沒有熱感紙了，請盡速派人員更換。?OK"},
        {"not positioned: warned on the 2nd", "00000001 00000100 00000000 00000000",
         "正常 紙未定位 1次", true, 1, ""},
        {"short text", "00000001 00100000", "正常 上蓋開啟 1次", true, 1, cover},
    };
    for (const StatusCase& c : cases) {
        EInvStation st;
        st.journal().status = c.status;
        // The check is called directly, so no print job or heartbeat is involved.
        st->eInvoice().CheckWPT810State();
        EXPECT_EQ(st.label("Label94").caption(), c.label94) << c.name;
        EXPECT_EQ(st->eInvoice().mWPTFault, c.fault) << c.name;
        EXPECT_EQ(st->eInvoice().mWPTWarnCount, c.count) << c.name;
        // The warning reaches the server only after the loop runs, hence the 10 ms advance before
        // reading messages.
        st.loop().advance(10);
        const auto sent = st.server.messages();
        const std::vector<std::string> expected =
            c.warning.empty()
                ? std::vector<std::string>{}
                : std::vector<std::string>{"SendEInvoiceWarning?測試停車場 2" + c.warning};
        EXPECT_EQ(sent, expected) << c.name;
    }
}

TEST(EInvoiceStatus, WarningsEveryNthCheck) {
    // n is EISendWarningCount. warnedAt lists the check numbers, starting at 1, that sent a
    // warning.
    struct Case {
        int32_t n;
        std::string status;
        int checks;
        std::vector<int> warnedAt;
    };
    const std::string nearEnd = "00000001 00000000 00000000 00110000";
    const std::string position = "00000001 00000100 00000000 00000000";
    // With 20, near end warns on checks 1 and 21, and not positioned on 2 and 22. A count of 1 or
    // less, including 0 and -5, warns on every check.
    const Case cases[] = {
        {20, nearEnd, 25, {1, 21}}, {20, position, 25, {2, 22}}, {1, nearEnd, 3, {1, 2, 3}},
        {2, position, 4, {2, 4}},   {0, nearEnd, 3, {1, 2, 3}},  {-5, position, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        EInvStation st("EISendWarningCount=" + std::to_string(c.n) + "\n");
        st.journal().status = c.status;
        std::vector<int> warnedAt;
        for (int i = 1; i <= c.checks; ++i) {
            st->eInvoice().CheckWPT810State();
            st.loop().advance(10);
            // Messages are cleared after each check, so each entry records one check's warning.
            if (!st.server.messages().empty()) warnedAt.push_back(i);
            st.server.clearMessages();
        }
        EXPECT_EQ(warnedAt, c.warnedAt) << c.n << " " << c.status;
        // The warn count rises on every check, whether or not a warning was sent.
        EXPECT_EQ(st->eInvoice().mWPTWarnCount, c.checks);
    }
}

TEST(EInvoiceStatus, TheHeartbeatKeepsTheStationOutOfServiceWhileTheFaultLasts) {
    // PrinterErr_StopDervice=1 takes the station out of service while the printer fault lasts.
    EInvStation st("PrinterErr_StopDervice=1\n");
    st.journal().status = "00000001 00100000 00000000 00000000";
    st->eInvoice().CheckWPT810State();
    // Label57 is set to "12" again so the heartbeat does not spend this tick on a keep-alive.
    st.label("Label57").setCaption("12");
    // 5100 ms lets at least one heartbeat tick run and show the out-of-service picture with the
    // e-invoice error text.
    st.loop().advance(5100);
    EXPECT_TRUE(st.label("Picture4").visible());
    EXPECT_EQ(st.label("Label53").caption(), "電子發票錯誤");
    // The heartbeat reads the status again on each tick: the cover closed ends it.
    st.journal().status = "00000001 00000000 00000000 00000000";
    // Once the status reads clean, a later tick clears the fault and hides the picture. No
    // explicit check call is needed.
    st.loop().advance(10000);
    EXPECT_FALSE(st->eInvoice().mWPTFault);
    EXPECT_FALSE(st.label("Picture4").visible());
}

TEST(EInvoiceMarkers, PurgeKeepsSevenDaysAndRunsAtFourAndFiveOhOne) {
    EInvStation st;
    const auto folder = st.dir.path() / "EInv_Txt";
    // The file time is set back in whole days from the real file clock, so age is measured against
    // the machine's time.
    auto make = [&](const std::string& name, int daysBack) {
        const auto file = folder / name;
        std::ofstream(file).close();
        const auto now = std::filesystem::file_time_type::clock::now();
        std::filesystem::last_write_time(file, now - std::chrono::hours(24 * daysBack));
    };
    // The station's clock says today is the machine's today.
    const auto t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Seven days old is kept and eight days old is removed, so the cutoff falls between 7 and 8
    // days.
    make("QZ00000007.txt", 7);
    make("QZ00000008.txt", 8);
    // At 04:01 the purge does not run, so the eight-day file survives.
    st.loop().setNow(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 4, 1, 0});
    st->eInvoice().Timer32_Timer();
    EXPECT_TRUE(std::filesystem::exists(folder / "QZ00000008.txt"));
    // At 04:00:30 it runs, removing the eight-day file and keeping the seven-day one.
    st.loop().setNow(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 4, 0, 30});
    st->eInvoice().Timer32_Timer();
    EXPECT_TRUE(std::filesystem::exists(folder / "QZ00000007.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "QZ00000008.txt"));
    make("QZ00000009.txt", 9);
    // At 05:01 a second run removes the nine-day file, created after the first run.
    st.loop().setNow(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 5, 1, 0});
    st->eInvoice().Timer32_Timer();
    EXPECT_FALSE(std::filesystem::exists(folder / "QZ00000009.txt"));
    // The timer stays enabled with a 60000 ms interval, so it fires once a minute, and each of the
    // times tested gets one chance to run.
    EXPECT_TRUE(st->eInvoice().Timer32().enabled());
    EXPECT_EQ(st->eInvoice().Timer32().interval(), 60000);
}

}  // namespace
}  // namespace ps::test
