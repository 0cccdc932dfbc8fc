// The serial receipt printer: the full receipt in its three dialects, the short receipt's byte
// stream, the paper watch with its warning, and the server commands and the minus key that print.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/conversions.h"
#include "einvoice/einvoice.h"
#include "platform/text_codec.h"
#include "printing/printing.h"
#include "sim/receipt_printer_sim.h"
#include "support/link_fixture.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

constexpr DateTime kPrintTime{2021, 12, 4, 9, 5, 7};

// The site's own company lines of the two company headers.
const std::string kSiteCompany =
    "[BillMode0]\nTaxNumber=11223344\nAddress=測試市甲路1號\nTel=00-0000-0001\n"
    "[BillMode1]\nTaxNumber=55667788\nAddress=測試市乙路2號\nTel=00-0000-0002\n";

struct ReceiptStation : LinkStation {
    std::unique_ptr<sim::ReceiptPrinter> printer;
    // companyFile: ReceiptCompany.ini in the program folder; none when empty.
    explicit ReceiptStation(const std::string& extra = "",
                            const std::string& companyFile = kSiteCompany)
        : LinkStation(
              "[Client]\nMachineID=2\nPrinterCom=5\nOpenPrinter=1\nPrintMode=1\n"
              "ParkName=測試停車場\n" +
              extra) {
        if (!companyFile.empty()) WriteBig5(dir.path() / "ReceiptCompany.ini", companyFile);
        printer = std::make_unique<sim::ReceiptPrinter>(platform.serial().plug(5));
        start();
        loop().advance(100);
        loop().setNow(kPrintTime);
        server.clearMessages();
    }
    // The station's writes, each decoded from Big5.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& w : printer->writes()) out.push_back(Big5ToUtf8(w));
        return out;
    }
};

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

// Lines of a dialect as written: the default two-copy printer frames every line.
std::string Pb(const std::string& text) {
    return "\x1B"
           "PB1" +
           text + "\r";
}
std::string Lf(const std::string& text) {
    return text + "\n";
}

struct BillCase {
    const char* name;
    std::string ini;
    std::string amount, tax;
    int card;
    bool force;
    std::vector<std::string> writes;
};

const std::string kChen0[] = {"   澄朔岳科技有限公司", "        11223344", "測試市甲路1號",
                              "    TEL：00-0000-0001"};

std::vector<std::string> BillCases_Body(std::string (*frame)(const std::string&),
                                        const std::string& date, const std::string& amount,
                                        const std::string& tax) {
    return {frame(date),
            frame("統一編號：" + tax),
            frame("======================"),
            frame("停車費  $" + amount + " TX"),
            frame("======================"),
            frame("總計：" + amount + " 元"),
            frame("現金付款：" + amount + " 元")};
}

std::vector<BillCase> BillCases() {
    std::vector<BillCase> cases;
    // The WP-530 example: no header, so no double size; the blank line is four blanks.
    cases.push_back({"Wp530NoHeader",
                     "UseWP530=1\nBillMode=2\n",
                     "120",
                     "",
                     0,
                     false,
                     {"    \n", " 2021-12-4 9:5:7\n", "統一編號：\n", "======================\n",
                      "停車費  $120 TX\n", "======================\n", "總計：120 元\n",
                      "現金付款：120 元\n", Bytes({0x1D, 0x56, 0x00})}});
    // The settings screen's test receipt in the default dialect with the 澄朔岳 header.
    {
        std::vector<std::string> w;
        for (const auto& h : kChen0) w.push_back(Pb(h));
        w.push_back(
            "\x1B"
            "PB1\r");
        for (auto& l : BillCases_Body(Pb, "2021-12-04 09:05", "987", "12345678")) w.push_back(l);
        w.push_back(
            "\x1B"
            "VB\r");
        cases.push_back({"DefaultTestReceipt", "BillMode=0\n", "987", "12345678", 0, false, w});
    }
    // RP-U420 without a header: thirteen feeds, and a blank line after the date line.
    {
        std::vector<std::string> w{"\x1B\x6F"};
        for (int i = 0; i < 13; ++i) w.push_back("\n");
        auto body = BillCases_Body(Lf, "2021-12-04 09:05", "50", "");
        w.push_back(body[0]);
        w.push_back("\n");
        w.insert(w.end(), body.begin() + 1, body.end());
        w.push_back("\x0C");
        cases.push_back({"Rp420NoHeader", "UseWP530=2\nBillMode=4\n", "50", "", 0, false, w});
    }
    // WP-530 with the custom header, all texts empty: the prefixes still go out.
    {
        std::vector<std::string> w{
            Bytes({0x1D, 0x21, 0x11}), " \n", "        \n", "\n", "    TEL：\n", "    \n"};
        for (auto& l : BillCases_Body(Lf, " 2021-12-4 9:5:7", "30", "")) w.push_back(l);
        w.push_back(Bytes({0x1D, 0x56, 0x00}));
        cases.push_back(
            {"Wp530CustomEmpty", "UseWP530=1\nUseRP420U=1\nBillMode=3\n", "30", "", 0, false, w});
    }
    // A zero receipt let through by the service test: the bonus pair, no card part.
    cases.push_back({"ForcedZero",
                     "UseWP530=1\nBillMode=2\n",
                     "0",
                     "",
                     0,
                     true,
                     {"    \n", " 2021-12-4 9:5:7\n", "統一編號：\n", "======================\n",
                      "停車費  $10 TX\n", "紅利折抵  $-10 TX\n", "======================\n",
                      "總計：0 元\n", "現金付款：0 元\n", Bytes({0x1D, 0x56, 0x00})}});
    // A card part lowers the cash line and gets its own line.
    cases.push_back({"CardPart",
                     "UseWP530=1\nBillMode=2\n",
                     "80",
                     "",
                     50,
                     false,
                     {"    \n", " 2021-12-4 9:5:7\n", "統一編號：\n", "======================\n",
                      "停車費  $80 TX\n", "======================\n", "總計：80 元\n",
                      "現金付款：30 元\n", "一卡通付款：50 元\n", Bytes({0x1D, 0x56, 0x00})}});
    // A card part above the amount cannot be part of this receipt: left off, cash stays whole.
    cases.push_back({"CardAboveAmount",
                     "UseWP530=1\nBillMode=2\n",
                     "30",
                     "",
                     50,
                     false,
                     {"    \n", " 2021-12-4 9:5:7\n", "統一編號：\n", "======================\n",
                      "停車費  $30 TX\n", "======================\n", "總計：30 元\n",
                      "現金付款：30 元\n", Bytes({0x1D, 0x56, 0x00})}});
    // Nothing at all for an amount of 0 (or no number) without the force flag.
    cases.push_back({"ZeroNotForced", "", "0", "", 0, false, {}});
    cases.push_back({"NoNumber", "", "abc", "", 0, false, {}});
    return cases;
}

TEST(FullReceipt, EveryDialectAndHeaderWritesItsBytes) {
    for (const BillCase& c : BillCases()) {
        ReceiptStation st(c.ini);
        st->state().gCardPayMoney = c.card;
        st->state().gForcePrintBill = c.force;
        st->printing().PrintBill(c.amount, c.tax);
        EXPECT_EQ(st.writes(), c.writes) << c.name;
        EXPECT_FALSE(st->state().gForcePrintBill) << c.name;
    }
}

TEST(FullReceipt, EveryHeaderOfEveryDialect) {
    // BillMode 1 and 3 in each dialect: the name line's blanks and the closing blank line differ.
    struct Row {
        std::string ini;
        std::vector<std::string> header;
    };
    const Row rows[] = {
        {"BillMode=1\n",
         {Pb("    晏羽科技有限公司"), Pb("        55667788"), Pb("測試市乙路2號"),
          Pb("    TEL：00-0000-0002")}},
        {"BillMode=1\nUseRP420U=1\n",
         {"\x1B\x6F", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n",
          "    晏羽科技有限公司\n", "        55667788\n", "測試市乙路2號\n",
          "    TEL：00-0000-0002\n"}},
        {"BillMode=1\nUseWP530=1\n",
         {Bytes({0x1D, 0x21, 0x11}), "   晏羽科技有限公司\n", "        55667788\n",
          "測試市乙路2號\n", "    TEL：00-0000-0002\n", "    \n"}},
        {"BillMode=3\nBillData0=甲\nBillData1=1\nBillData2=乙\nBillData3=2\n",
         {Pb("   甲"), Pb("        1"), Pb("乙"), Pb("    TEL：2"),
          "\x1B"
          "PB1\r"}},
        {"BillMode=3\nBillData0=甲\nUseRP420U=1\n",
         {"\x1B\x6F", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "    甲\n",
          "        \n", "\n", "    TEL：\n"}},
        {"BillMode=2\n",
         {"\x1B"
          "PB1\r"}},
    };
    for (const Row& r : rows) {
        ReceiptStation st(r.ini);
        st->printing().PrintBill("5", "");
        const auto w = st.writes();
        ASSERT_GT(w.size(), r.header.size()) << r.ini;
        EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + r.header.size()), r.header)
            << r.ini;
    }
}

TEST(FullReceipt, CompanyLinesComeFromTheSiteFileOrAreLeftOff) {
    // The receipt printed after the header, the same in every row.
    const std::vector<std::string> body = [] {
        auto b = BillCases_Body(Pb, "2021-12-04 09:05", "5", "");
        b.push_back(
            "\x1B"
            "VB\r");
        return b;
    }();
    const std::string blank =
        "\x1B"
        "PB1\r";
    const std::string missing = "ReceiptCompany.ini missing";
    struct Row {
        const char* what;
        std::string billMode;
        std::string companyFile;  // none when empty
        std::vector<std::string> header;
        std::vector<std::string> notices;  // what the error log says, once each
    };
    const Row rows[] = {
        {"BillMode 0 with the site's lines",
         "0",
         kSiteCompany,
         {Pb("   澄朔岳科技有限公司"), Pb("        11223344"), Pb("測試市甲路1號"),
          Pb("    TEL：00-0000-0001"), blank},
         {}},
        {"BillMode 1 with the site's lines",
         "1",
         kSiteCompany,
         {Pb("    晏羽科技有限公司"), Pb("        55667788"), Pb("測試市乙路2號"),
          Pb("    TEL：00-0000-0002")},
         {}},
        {"BillMode 0 without the file", "0", "", {Pb("   澄朔岳科技有限公司"), blank}, {missing}},
        {"BillMode 1 without the file", "1", "", {Pb("    晏羽科技有限公司")}, {missing}},
        {"the custom header never asks for the file",
         "3",
         "",
         {Pb("   "), Pb("        "), Pb(""), Pb("    TEL："), blank},
         {}},
        {"a line given empty is left off quietly, a key not given is said",
         "1",
         "[BillMode1]\nTaxNumber=\nAddress=測試市乙路2號\n",
         {Pb("    晏羽科技有限公司"), Pb("測試市乙路2號")},
         {"ReceiptCompany.ini [BillMode1] has no Tel"}},
        {"control bytes of the file never reach the printer",
         "0",
         "[BillMode0]\nTaxNumber=1122\x1B"
         "3344\nAddress=甲\nTel=1\n",
         {Pb("   澄朔岳科技有限公司"), Pb("        11223344"), Pb("甲"), Pb("    TEL：1"), blank},
         {"ReceiptCompany.ini [BillMode0] TaxNumber held control bytes"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ReceiptStation st("BillMode=" + r.billMode + "\n", r.companyFile);
        // Two receipts: the second says nothing new.
        for (int i = 0; i < 2; ++i) {
            st.printer->clear();
            st->printing().PrintBill("5", "");
            std::vector<std::string> expected = r.header;
            expected.insert(expected.end(), body.begin(), body.end());
            EXPECT_EQ(st.writes(), expected);
        }
        const auto log = st.errorLog();
        for (const std::string& notice : r.notices) {
            EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                    [&](const std::string& l) {
                                        return l.find(notice) != std::string::npos;
                                    }),
                      1)
                << notice;
        }
        if (r.notices.empty()) {
            EXPECT_TRUE(log.empty()) << log.front();
        }
    }
}

TEST(FullReceipt, EntryAndExitLinesFromTheEntryTime) {
    ReceiptStation st("PrintBillLoginTime=1\nUseWP530=1\nBillMode=2\n");
    st->state().gLogInTime = "2021/12/04 07:03:00";
    st->printing().PrintBill("40", "");
    auto w = st.writes();
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w[3], "進場：2021/12/4 7:3\n");
    EXPECT_EQ(w[4], "離場：2021/12/4 9:5\n");
    // Without an entry time only the exit line is written.
    st.printer->clear();
    st->state().gLogInTime = "";
    st->printing().PrintBill("40", "");
    w = st.writes();
    EXPECT_EQ(w[3], "離場：2021/12/4 9:5\n");
    EXPECT_EQ(w[4], "======================\n");
}

// The short receipt's slip, byte for byte.
std::string ShortSlip(const std::string& park, const std::string& amount) {
    return Bytes({0x1D, 0x21, 0x11}) + Utf8ToBig5("　　" + park + "\n").bytes +
           Utf8ToBig5(" 2021-12-4 9:5:7\n").bytes + Utf8ToBig5("　　  繳費收據\n").bytes + "\n\n" +
           Utf8ToBig5("  已繳金額：" + amount + " 元\n\n\n").bytes +
           Utf8ToBig5("　　謝謝您的光臨\n").bytes + Utf8ToBig5("　　祝您行車平安\n\n\n").bytes +
           Bytes({0x1D, 0x56, 0x00});
}

TEST(ShortReceipt, SerialSlipThenCutThenStatusRequest) {
    ReceiptStation st;
    const int64_t t0 = st.loop().monotonicMs();
    EXPECT_TRUE(st->printing().ComPrinter("20"));
    EXPECT_EQ(st.printer->received(), ShortSlip("測試停車場", "20") + "\x10\x04\x04");
    // The status request follows the cut after the 0.2-second wait.
    EXPECT_GE(st.loop().monotonicMs() - t0, 200);
    EXPECT_EQ(st.printer->writes().size(), 10u);

    // Switched off: nothing at all.
    st.printer->clear();
    st->settings().gOpenPrinter = 0;
    EXPECT_TRUE(st->printing().ComPrinter("20"));
    EXPECT_TRUE(st.printer->writes().empty());
}

// A receipt printer that was lost (unplugged, or away when the station started) is opened again
// for the next receipt: a failure once never stops every later receipt until a restart.
TEST(ShortReceipt, ALostPrinterIsOpenedAgainForTheNextReceipt) {
    struct Case {
        const char* name;
        bool stillAway;  // the printer is not back in time for the first receipt
    };
    for (const Case c : {Case{"back at once", false}, Case{"back later", true}}) {
        SCOPED_TRACE(c.name);
        ReceiptStation st;
        SimSerialDevice& line = *st.platform.serial().device(5);
        line.lose();
        ASSERT_FALSE(st->printing().MSComm2().isOpen());
        line.setFailOpen(c.stillAway);
        EXPECT_EQ(st->printing().ComPrinter("20"), !c.stillAway);
        if (c.stillAway) {
            EXPECT_TRUE(st.printer->writes().empty());
            line.setFailOpen(false);
            EXPECT_TRUE(st->printing().ComPrinter("20"));
        }
        EXPECT_EQ(st.printer->received(), ShortSlip("測試停車場", "20") + "\x10\x04\x04");
        EXPECT_EQ(line.openCount(), 2);
        EXPECT_EQ(line.settings(), "9600,N,8,1");
        // Its paper answers come in again.
        st.loop().advance(500);
        line.send("\x1E");
        st.loop().advance(50);
        EXPECT_TRUE(st->state().gPaperLow);
        // The full receipt opens it too.
        line.lose();
        st.printer->clear();
        st->printing().PrintBill("120", "");
        EXPECT_NE(st.writes().size(), 0u);
        EXPECT_EQ(line.openCount(), 3);
    }
}

TEST(PaperWatch, OneWarningPerLowPeriod) {
    struct Case {
        const char* name;
        std::vector<std::string> events;  // each one receive event
        size_t warnings;
        bool lowAfter;
    };
    const Case cases[] = {
        {"LowTwice", {"\x1E", "\x1E"}, 1, true},
        {"LowPresentLow", {"\x1E", "\x12", "\x1E"}, 2, true},
        {"PresentFirst", {"\x12"}, 0, false},
        // Two statuses in one read are taken one by one.
        {"PresentAndLowTogether", {"\x1E", "\x12\x1E"}, 2, true},
        // Paper out warns like near end.
        {"PaperOut", {"\x72"}, 1, true},
        {"OtherBytes", {"\x00", "AB"}, 0, false},
    };
    for (const Case& c : cases) {
        ReceiptStation st;
        for (const auto& e : c.events) {
            st.printer->setPaperStatus({});
            // The printer's answer as its own receive event.
            st.platform.serial().device(5)->send(e);
            st.loop().advance(50);
        }
        EXPECT_EQ(st.server.messagesStartingWith("SendPaperWarning2").size(), c.warnings) << c.name;
        EXPECT_EQ(st->state().gPaperLow, c.lowAfter) << c.name;
    }
}

TEST(PaperWatch, AWarningThatCouldNotGoOutIsLoggedAndNotKept) {
    ReceiptStation st;
    st.server.refuse();
    st.server.dropConnections();
    st.loop().advance(50);
    st.platform.serial().device(5)->send("\x1E");
    st.loop().advance(1500);
    EXPECT_FALSE(st->state().gPaperLow);
    ASSERT_FALSE(st.errorLog().empty());
    EXPECT_NE(st.errorLog().back().find("SendPaperWarning"), std::string::npos);
    // The link is back: the next low status warns.
    st.server.listen(3515);
    st.platform.serial().device(5)->send("\x1E");
    st.loop().advance(1500);
    EXPECT_EQ(st.server.messagesStartingWith("SendPaperWarning2?OK").size(), 1u);
    EXPECT_TRUE(st->state().gPaperLow);
}

TEST(ReceiptCommands, RePrintDataKeepsTheAmountAndStartPrintOldInvoicePrintsIt) {
    ReceiptStation st("UseWP530=1\nBillMode=2\n");
    st->settings().gPrintMode = 0;
    st.server.send("RePrintData?120?OK");
    st.loop().advance(100);
    EXPECT_EQ(st.server.messages(),
              std::vector<std::string>{"AddInvoice_Pro?2?120?2021/12/04 09:05:07?OK"});
    EXPECT_EQ(st->state().gOldInvoice[0], "120");
    EXPECT_TRUE(st.printer->writes().empty());

    st.server.clearMessages();
    st.server.send("StartPrintOldInvoice?AB12345678?OK");
    st.loop().advance(100);
    EXPECT_EQ(st.writes(),
              (std::vector<std::string>{"    \n", " 2021-12-4 9:5:7\n", "統一編號：\n",
                                        "======================\n", "停車費  $120 TX\n",
                                        "======================\n", "總計：120 元\n",
                                        "現金付款：120 元\n", Bytes({0x1D, 0x56, 0x00})}));
    EXPECT_EQ(st.server.messages(), std::vector<std::string>{"IsGetPrintOldInvoice?OK"});
    EXPECT_EQ(st.label("Label_Invoice").caption(), "AB12345678");
    EXPECT_EQ(st->state().gOldInvoice[0], "");

    // RePrintData?0 keeps nothing and says nothing.
    st.server.clearMessages();
    st.server.send("RePrintData?0?OK");
    st.loop().advance(100);
    EXPECT_TRUE(st.server.messages().empty());
    EXPECT_EQ(st->state().gOldInvoice[0], "");
}

TEST(ReceiptCommands, RePrintDataPrintsTheShortReceiptAtOnceAndStripsControlBytes) {
    ReceiptStation st;
    st.server.send(
        "RePrintData?1\x07"
        "5?OK");
    st.loop().advance(400);
    EXPECT_EQ(st.printer->received(), ShortSlip("測試停車場", "15") + "\x10\x04\x04");
    EXPECT_TRUE(st.server.messages().empty());
    ASSERT_EQ(st.errorLog().size(), 1u);
    EXPECT_NE(st.errorLog()[0].find("RePrintData"), std::string::npos);
}

TEST(ReceiptKey, MinusPrintsTheShortReceiptOrAsksForTheFullOne) {
    ReceiptStation st;
    st.label("Lab_Pay").setCaption("20");
    st->state().gAskReceipt = true;
    int16_t key = 109, shift = 0;
    st->ui().Form_KeyDown(key, shift);
    st.loop().advance(300);
    EXPECT_EQ(st.printer->received(), ShortSlip("測試停車場", "20") + "\x10\x04\x04");
    EXPECT_FALSE(st->state().gAskReceipt);
    EXPECT_TRUE(st.label("Picture2").visible());

    // Not printing receipts itself: the station asks for the full one with the entry time.
    st.printer->clear();
    st.server.clearMessages();
    st->settings().gPrintMode = 0;
    st->state().gLogInTime = "2021/12/4 8:00:09";
    st.label("Lab_Pay").setCaption("120");
    st->state().gAskReceipt = true;
    st->ui().Form_KeyDown(key, shift);
    st.loop().advance(100);
    EXPECT_TRUE(st.printer->writes().empty());
    EXPECT_EQ(st.server.messages(),
              std::vector<std::string>{"AddInvoice_Pro?2?120?2021/12/04 08:00:09?OK"});
    EXPECT_EQ(st->state().gOldInvoice, (std::array<std::string, 2>{"120", ""}));
}

// The full receipt is asked for with the car's entry time: an entry time that is no date asks
// for nothing (the server would file the receipt under junk) and says so once; the payment frame
// closes either way.
TEST(ReceiptKey, AnEntryTimeThatIsNoDateAsksForNoReceipt) {
    struct Case {
        const char* logIn;
        const char* sent;    // empty: nothing sent
        const char* logged;  // the entry time as the logs show it; empty: no line
    };
    const Case cases[] = {
        {"2021/12/4 8:00:09", "AddInvoice_Pro?2?120?2021/12/04 08:00:09?OK", ""},
        {"2021/12/04", "AddInvoice_Pro?2?120?2021/12/04 00:00:00?OK", ""},
        {"", "", "\"\""},
        {"T100", "", "\"T100\""},
        {"2021/02/30 08:00:00", "", "\"2021/02/30 08:00:00\""},
        {"2021/12/04 08:00:09\r\nLogOut?9?OK", "", "\"2021/12/04 08:00:09\\r\\nLogOut?9?OK\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logIn);
        ReceiptStation st;
        st->settings().gPrintMode = 0;
        st->state().mDebugMode = true;
        st->state().gLogInTime = c.logIn;
        st.label("Lab_Pay").setCaption("120");
        st.label("Frame2").setVisible(true);
        st.label("Picture2").setVisible(false);
        st->eInvoice().Timer6().setEnabled(true);
        st->state().gAskReceipt = true;
        const size_t logBefore = st.errorLog().size();
        int16_t key = 109, shift = 0;
        st->ui().Form_KeyDown(key, shift);
        st.loop().advance(100);

        // Not printing receipts itself, the station prints nothing, whatever it asks for.
        EXPECT_TRUE(st.printer->writes().empty());
        const std::vector<std::string> sent =
            *c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{};
        EXPECT_EQ(st.server.messages(), sent);
        EXPECT_EQ(st->state().gOldInvoice, (std::array<std::string, 2>{"120", ""}));
        const std::vector<std::string> log = st.errorLog();
        const auto& debug = st.label("List3").items();
        auto inDebug = [&](const std::string& text) {
            return std::count_if(debug.begin(), debug.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        if (*c.logged) {
            const std::string line =
                "receipt not asked, entry time is no date: " + std::string(c.logged);
            EXPECT_EQ(log.size(), logBefore + 1);
            EXPECT_NE(log.empty() ? std::string::npos : log.back().find(line), std::string::npos);
            EXPECT_EQ(inDebug(line), 1);
        } else {
            EXPECT_EQ(log.size(), logBefore);
            EXPECT_EQ(inDebug("receipt not asked"), 0);
        }
        // The frame closes and the offer is withdrawn either way.
        EXPECT_FALSE(st.label("Frame2").visible());
        EXPECT_TRUE(st.label("Picture2").visible());
        EXPECT_FALSE(st->eInvoice().Timer6().enabled());
        EXPECT_FALSE(st->state().gAskReceipt);
    }
}

}  // namespace
}  // namespace ps::test
