// Documents on the e-invoice printer and the machine's printers: the closing report in both
// versions, the detail slips, the site inspection sheet, and the label printer's job.
#include <gtest/gtest.h>

#include "platform/escpos_einvoice_printer.h"
#include "printing/printing.h"
#include "sim/escpos_printer_sim.h"
#include "support/link_fixture.h"

namespace ps::test {
namespace {

// Fixed clock, set after start-up, so every dated line in the expected texts is known in advance:
// 2021-12-04 09:05:07 shows as "2021/12/4 09:05:07" on the fee slip and as "20211204090507" in the
// inspection code.
constexpr DateTime kPrintTime{2021, 12, 4, 9, 5, 7};

// Station for the documents tests. Start-up runs for 100 ms before the clock is fixed. The
// server's messages and the e-invoice journal's calls are then cleared, so each test sees only the
// traffic its own print causes.
struct ThermalStation : LinkStation {
    explicit ThermalStation(const std::string& ini = "")
        : LinkStation("[Client]\nMachineID=2\nParkName=測試停車場\n" + ini) {
        start();
        loop().advance(100);
        loop().setNow(kPrintTime);
        server.clearMessages();
        platform.einvoice().calls.clear();
    }
    // The simulated e-invoice component's record, with texts() for the printed lines and calls for
    // every call made on it in order.
    SimEInvoiceJournal& journal() { return platform.einvoice(); }
};

// A closing record: fields 1 to 24 named after their number, the second coin stock empty.
std::string Record() {
    // Builds "PrintCheckData?F1?…?F24?OK". Each field holds "F" plus its number, so a report line
    // shows which field it came from, for example "繳費金額： F6".
    std::string r = "PrintCheckData";
    for (int i = 1; i <= 24; ++i)
        r += "?" + (i == 22 ? std::string("，，") : "F" + std::to_string(i));
    return r + "?OK";
}

// The report's lines in printed order, which is not field order: F15 comes first, and F19 comes
// before F17 and F18.
const std::vector<std::string> kReportLines = {"關帳時間： F15",
                                               "開始序號： F1",
                                               "開始時間： F2",
                                               "結束序號： F3",
                                               "結束時間： F4",
                                               "正常筆數： F5",
                                               "繳費金額： F6",
                                               "未離筆數： F7",
                                               "未離已繳金額： F8",
                                               "總收金額： F9",
                                               "關帳模式： F10",
                                               "硬幣進錢管： F11",
                                               "硬幣進錢盒： F12",
                                               "紙鈔金額： F13",
                                               "硬幣找零： F14",
                                               "折扣時數： F16",
                                               "折扣金額： F19",
                                               "補充硬幣進錢管： F17",
                                               "補充硬幣進錢盒： F18",
                                               "第一繳費站硬幣存量： F21",
                                               "第三繳費站硬幣存量： F23",
                                               "第四繳費站硬幣存量： F24"};

// With the thermal port and both switches on, the closing record goes to the e-invoice printer.
// The park name, the title and a blank line come first. Then each report line is indented by two
// blanks, and five blank lines follow. Nothing goes to the server or the system printer.
TEST(ClosingReport, ThermalVersionPrintsTheLinesInOrder) {
    ThermalStation st("En_E_PrintCF=1\nEInvoiceCom=4\nEnPrintFC=1\n");
    st.server.send(Record());
    st.loop().advance(100);
    std::vector<std::string> expected{"  測試停車場", "  關帳收費統計", ""};
    for (const auto& l : kReportLines) expected.push_back("  " + l);
    for (int i = 0; i < 5; ++i) expected.push_back("");
    EXPECT_EQ(st.journal().texts(), expected);
    const auto& calls = st.journal().calls;
    // The component is created, its cut type is set, the lines go out, and the component is
    // released at the end.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "create");
    EXPECT_EQ(calls[1], "ElcInvCutType 4,1");
    // The last text call is the empty one with 5,1. In the ESC/POS test below, that call ends the
    // paper with feeds and the cut.
    EXPECT_EQ(calls[calls.size() - 2], "ElcInvText 4,5,1,");
    EXPECT_EQ(calls.back(), "release");
    EXPECT_TRUE(st.server.messages().empty());
    EXPECT_TRUE(st.platform.systemPrinter().journal().empty());
}

// Which version of the closing report prints depends on the settings and on which host's handler
// took the record. Each case is classified by where output appeared.
TEST(ClosingReport, VersionChosenBySettingsAndLink) {
    struct Case {
        const char* name;
        std::string ini;
        bool secondHost;
        const char* version;  // "thermal", "page" or "none"
    };
    const Case cases[] = {
        {"ReceiptPrinterSendsItToThePage",
         "En_E_PrintCF=1\nEInvoiceCom=4\nPrinterCom=3\nEnPrintFC=1\n", false, "page"},
        {"SecondHostIgnoresTheReceiptPrinter",
         "En_E_PrintCF=1\nEInvoiceCom=4\nPrinterCom=3\nEnPrintFC=1\n", true, "thermal"},
        {"NoThermalPort", "En_E_PrintCF=1\nEInvoiceCom_POnly=6\n", false, "none"},
        {"TwoIsOff", "En_E_PrintCF=2\nEInvoiceCom=4\nEnPrintFC=2\n", false, "none"},
    };
    for (const Case& c : cases) {
        ThermalStation st(c.ini);
        // The page printer is installed in every case, so a "none" result can't come from a
        // missing system printer.
        st.platform.systemPrinter().install({"Prowill 32xx Series"});
        const std::string record = Record();
        // The handlers are called directly to choose which host the record appears to come from.
        // Winsock4 is the second host's handler.
        if (c.secondHost) {
            st->server().Winsock4_DataArrival(record);
        } else {
            st->server().Winsock1_DataArrival(record);
        }
        st.loop().advance(400);
        // Thermal is checked first, so a case that printed both ways still counts as "thermal".
        const bool thermal = !st.journal().texts().empty();
        const bool page = !st.platform.systemPrinter().documents().empty();
        EXPECT_EQ(thermal ? "thermal" : page ? "page" : "none", std::string(c.version)) << c.name;
    }
}

// Without the thermal settings the report goes to the named page printer. That printer is made
// current for the document. Timer28 later switches back to the printer that was current before.
TEST(ClosingReport, PageVersionThenTheEverydayPrinterTenSecondsLater) {
    ThermalStation st("EnPrintFC=1\n");
    auto& printers = st.platform.systemPrinter();
    printers.install({"Epson AL-2600", "Prowill 32xx Series"});
    st.server.send(Record());
    st.loop().advance(100);
    // The document starts with the selection, the font, the title size, the x position and the
    // park name.
    std::vector<std::string> expected{"current Prowill 32xx Series", "font 新細明體", "size 11",
                                      "x 800", "print 測試停車場"};
    std::vector<std::string> lines{"關帳收費統計"};
    lines.insert(lines.end(), kReportLines.begin(), kReportLines.end());
    // Each line is preceded by a size-2 blank line and then printed at size 11, which gives four
    // journal steps per line.
    for (const auto& l : lines) {
        for (const std::string& step : {std::string("size 2"), std::string("print \r\n"),
                                        std::string("size 11"), "print " + l})
            expected.push_back(step);
    }
    expected.push_back("endDoc");
    EXPECT_EQ(printers.journal(), expected);
    EXPECT_EQ(printers.documents(), std::vector<std::string>{"Prowill 32xx Series"});
    // Other handlers may wait inside the loop, so the time is read from the clock.
    const int64_t printed = st.loop().monotonicMs();
    EXPECT_EQ(st->printing().Timer28().interval(), 10000);
    // The clock is stepped in 100 ms until the current printer changes. The 20-second bound stops
    // the loop if it never does.
    while (printers.currentPrinter() == "Prowill 32xx Series" &&
           st.loop().monotonicMs() - printed < 20000) {
        st.loop().advance(100);
    }
    EXPECT_EQ(printers.currentPrinter(), "Epson AL-2600");
    // The bound is 9900 rather than 10000 because the timer may have started during the 100 ms
    // advance that came before the clock was read.
    EXPECT_GE(st.loop().monotonicMs() - printed, 9900);
    // The timer turns itself off after restoring the printer, so it fires once per report.
    EXPECT_FALSE(st->printing().Timer28().enabled());
}

// Fee slip and monthly-rent slip on the e-invoice printer at port 4. The item name on the fee slip
// is taken from Label8's tag.
TEST(DetailSlips, FeeAndMonthlyRentSlips) {
    ThermalStation st("EInvoiceCom=4\n");
    st.label("Label8").setTag("洗車");
    st->printing().PrintCostRec("A123", "100", "現金支付");
    // The fee slip writes the month and day unpadded ("2021/12/4"), while the rent slip below pads
    // them ("2021/12/04"). The fee slip also ends with sixteen blank lines, where the rent slip
    // has four.
    std::vector<std::string> fee{"",
                                 "",
                                 "    費 用 制 交 易 明 細",
                                 "------------------------",
                                 "",
                                 "繳費時間：2021/12/4 09:05:07",
                                 "",
                                 "繳費場站：測試停車場",
                                 "",
                                 "繳費代碼：A123",
                                 "",
                                 "繳費項目：洗車",
                                 "",
                                 "繳費金額：100",
                                 "",
                                 "繳費模式：現金支付"};
    for (int i = 0; i < 16; ++i) fee.push_back("");
    EXPECT_EQ(st.journal().texts(), fee);
    EXPECT_EQ(st.journal().calls[1], "ElcInvCutType 4,1");
    // The slip ends with its cut, the component goes, then the printer's status is read.
    const auto& calls = st.journal().calls;
    // After the slip's cut and release, a second component is created only to read the status
    // string, and is then released.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
              (std::vector<std::string>{"ElcInvText 4,5,1,", "release", "create",
                                        "ElcInvGetStaStr 4", "release"}));

    st.journal().calls.clear();
    // The arguments are the code, this payment, the mode, the total due and the amount paid so
    // far. They land on the lines 本次, 繳費模式, 應繳 and 累計 in that order.
    st->printing().PrintMemberPayRec("M9", "500", "月租現金繳費", "1500", "1000");
    std::vector<std::string> member{"",
                                    "",
                                    "    月 租 制 交 易 明 細",
                                    "------------------------",
                                    "",
                                    "繳費時間：2021/12/04 09:05:07",
                                    "",
                                    "繳費場站：測試停車場",
                                    "",
                                    "繳費代碼：M9",
                                    "",
                                    "繳費項目：月租金",
                                    "",
                                    "應繳費總金額：1500",
                                    "",
                                    "本次繳費金額：500",
                                    "",
                                    "累計已繳金額：1000",
                                    "",
                                    "繳費模式：月租現金繳費",
                                    "",
                                    "",
                                    "",
                                    ""};
    EXPECT_EQ(st.journal().texts(), member);

    // No e-invoice printer: no component at all.
    st.journal().calls.clear();
    // A print-only port alone is not enough for the fee slip. With gEInvoiceCom at 0, no component
    // is created at all.
    st->settings().gEInvoiceCom = 0;
    st->settings().gEInvoiceCom_POnly = 6;
    st->printing().PrintCostRec("A123", "100", "現金支付");
    EXPECT_TRUE(st.journal().calls.empty());
}

// The inspection sheet takes the e-invoice port when it is set and the print-only port otherwise.
// With neither set it prints nothing.
TEST(InspectionSheet, UpperCaseIdentityAsTextAndBarCode) {
    struct Case {
        int16_t com, pOnly;
        int16_t port;  // 0: nothing printed
    };
    // Cases: {4,6} prints on 4 with a status read; {0,6} prints on 6 without one; {0,0} makes no
    // call.
    for (const Case c : {Case{4, 6, 4}, Case{0, 6, 6}, Case{0, 0, 0}}) {
        // The station ID is given in lower case. The sheet's text and bar code show it
        // upper-cased, followed by a blank and the fourteen time digits.
        ThermalStation st("StationID=zkw01\n");
        st->settings().gEInvoiceCom = c.com;
        st->settings().gEInvoiceCom_POnly = c.pOnly;
        st->printing().PrintSignin();
        if (c.port == 0) {
            EXPECT_TRUE(st.journal().calls.empty());
            continue;
        }
        const std::string p = std::to_string(c.port);
        const std::vector<std::string> texts{"",
                                             "",
                                             "    測試停車場 場地巡檢單",
                                             "",
                                             "",
                                             "巡檢時間：2021/12/4 09:05:07",
                                             "",
                                             "繳費場站：測試停車場",
                                             "",
                                             "",
                                             "",
                                             "ZKW01 20211204090507",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             ""};
        EXPECT_EQ(st.journal().texts(), texts) << c.port;
        const auto& calls = st.journal().calls;
        EXPECT_EQ(calls[1], "ElcInvCutType " + p + ",1");
        // The bar code goes out as its own call, after the text lines that precede it on the
        // sheet.
        EXPECT_EQ(calls[16], "Print_BarCode2 " + p + ",ZKW01 20211204090507");
        // The sheet ends with its cut; the status is read only on the e-invoice printer itself.
        const std::vector<std::string> end =
            c.com != 0 ? std::vector<std::string>{"ElcInvText " + p + ",5,1,", "release", "create",
                                                  "ElcInvGetStaStr " + p, "release"}
                       : std::vector<std::string>{"ElcInvText " + p + ",5,1,", "release"};
        ASSERT_GE(calls.size(), end.size());
        EXPECT_EQ(
            std::vector<std::string>(calls.end() - static_cast<long>(end.size()), calls.end()),
            end);
    }
}

// A label job: RePrintData with OpenPrinter=1 and PrintMode=1 drives the label printer. It checks
// readiness, sets the baud rate, opens the port, sets up, sends the header commands and the date
// and amount fields, draws the three text lines, then ends with "E" and closes the port.
TEST(LabelReceipt, TheLabelJobInOrder) {
    ThermalStation st("OpenPrinter=1\nPrintMode=1\n");
    auto& lp = st.platform.labelPrinter();
    st.server.send("RePrintData?100?OK");
    st.loop().advance(100);
    const std::vector<std::string> job{
        "isready",
        "setbaudrate 9600",
        "openport 0",
        "setup 60,7,2,1,0,0",
        "sendcommand ^W60",
        "sendcommand ^E26",
        "sendcommand ^AD",
        "sendcommand ^P1",
        "sendcommand ^D1",
        "sendcommand ^L",
        "sendcommand Y22,54,001",
        "sendcommand AC,112,201,1,1,0,0,2021-12-4  9:5:7",
        "sendcommand AH,105,274,1,1,0,0,100",
        "ecTextOutR 90,153,48,標楷體,測試停車場,0,70,0",
        "ecTextOutR 280,291,62,標楷體,元,0,70,0",
        "ecTextOutR 15,409,32,標楷體, 謝謝您的光臨 祝您行車平安,0,70,0",
        "sendcommand E",
        "closeport"};
    EXPECT_EQ(lp.journal(), job);

    // Not ready: the message, nothing else; also when receipts are switched off.
    lp.clear();
    // SetPrinter is called directly here, so the readiness check runs even with receipts switched
    // off. A printer that is not ready gets only the isready query, and the station shows the
    // error message.
    lp.setReady(0);
    st->settings().gOpenPrinter = 0;
    st->printing().SetPrinter("100");
    EXPECT_EQ(lp.journal(), std::vector<std::string>{"isready"});
    EXPECT_EQ(st.label("Lab_Message").caption(), "印表機錯誤..無法列印收據..");

    // No library: one error-log line, no call.
    lp.clear();
    // Without the label library no call is made at all. The failure leaves exactly one new
    // error-log line.
    lp.setFitted(false);
    const size_t before = st.errorLog().size();
    st.server.send("RePrintData?100?OK");
    st.loop().advance(100);
    EXPECT_TRUE(lp.journal().empty());
    EXPECT_EQ(st.errorLog().size(), before + 1);
}

// The short receipt on a named system printer. The printer is selected by name and gets the 標楷體
// font and the sizes and x positions line by line. Three blank size-14 lines follow the text, and
// endDoc closes the document.
TEST(LabelReceipt, TheMachinePrinterReceipt) {
    ThermalStation st("OpenPrinter=1\n");
    st->settings().gUseNormalPrinter = 1;
    st->settings().gNormalPrinterName = "Receipts";
    auto& printers = st.platform.systemPrinter();
    printers.install({"Office", "Receipts"});
    st->printing().PrintShortReceipt("60");
    const std::vector<std::string> expected{"current Receipts",
                                            "font 標楷體",
                                            "size 18",
                                            "print 測試停車場\r\n",
                                            "size 12",
                                            "x 100",
                                            "print 2021-12-4 9:5:7\r\n",
                                            "size 14",
                                            "x 200",
                                            "print 繳費收據\r\n",
                                            "size 14",
                                            "x 200",
                                            "print 已繳金額：60 元\r\n\r\n",
                                            "size 14",
                                            "x 200",
                                            "print 謝謝您的光臨\r\n",
                                            "size 14",
                                            "x 200",
                                            "print 祝您行車平安\r\n",
                                            "size 14",
                                            "print  \r\n",
                                            "size 14",
                                            "print  \r\n",
                                            "size 14",
                                            "print  \r\n",
                                            "endDoc"};
    EXPECT_EQ(printers.journal(), expected);
    // A name that matches no printer: the current one prints.
    printers.clear();
    // The lower-case name matches no installed printer, so the printer left current by the first
    // print, "Receipts", takes the document.
    st->settings().gNormalPrinterName = "receipts";
    st->printing().PrintShortReceipt("60");
    EXPECT_EQ(printers.documents(), std::vector<std::string>{"Receipts"});
}

// The e-invoice printer's own ESC/POS against a simulated thermal printer.
TEST(EscPosEInvoicePrinter, LinesCutsBarCodeAndStatus) {
    // The component opens its own serial port through the factory and talks ESC/POS to a simulated
    // printer plugged on port 4.
    SimPlatform platform;
    sim::EscPosPrinter printer(platform.serial().plug(4));
    EscPosEInvoicePrinter component([&] { return platform.createSerialPort(); }, platform.loop());
    component.ElcInvCutType(4, 1);
    component.ElcInvText(4, 1, 0, "  關帳收費統計");
    component.ElcInvText(4, 2, 0, "A");
    // In the bar code the text is upper-cased and the underscore is dropped: "zkw01 2021_AB"
    // prints as "ZKW01 2021AB" in Code 39.
    component.Print_BarCode2(4, "zkw01 2021_AB");
    component.ElcInvText(4, 5, 1, "");
    // The loop is advanced so the queued writes reach the simulated printer before its paper is
    // read.
    platform.loop().advance(10);
    EXPECT_EQ(printer.paper(),
              (std::vector<std::string>{"  關帳收費統計", "A", "", "[code39 ZKW01 2021AB]", "", "",
                                        "", "", "", "[cut]"}));
    // The port is opened at 9600 baud, no parity, 8 data bits and 1 stop bit, the same as the
    // receipt printer's line.
    EXPECT_EQ(platform.serial().device(4)->settings(), "9600,N,8,1");

    struct Case {
        sim::EscPosPrinter::State state;
        const char* text;
    };
    // Each simulated state has a fixed four-group bit string. A printer that does not answer gives
    // all zeros.
    const Case cases[] = {
        {{}, "00000001 00000000 00000000 00000000"},
        {{true, true, false, false, false}, "00000001 00100000 00000000 00000000"},
        {{true, false, true, false, false}, "00000001 00000100 00000000 00000000"},
        {{true, false, false, true, false}, "00000001 00000000 00000000 00110000"},
        {{true, false, false, false, true}, "00000001 00000000 00000000 00000110"},
        {{false, false, false, false, false}, "00000000 00000000 00000000 00000000"},
    };
    for (const Case& c : cases) {
        printer.setState(c.state);
        const int64_t t0 = platform.loop().monotonicMs();
        EXPECT_EQ(component.ElcInvGetStaStr(4), c.text);
        // Each unanswered request waits its 500 ms.
        if (!c.state.answers) {
            // 2000 ms is four of the 500 ms waits, one for each group in the string.
            EXPECT_GE(platform.loop().monotonicMs() - t0, 2000);
        }
    }
    // This component was built without a picture callback, and the invoice call answers -1.
    EXPECT_EQ(component.ElcInv(4, -16, 0, "", "", "", "", "", "", "", 30, "", ""), -1);
}

// The invoice's answer after its picture went out: -1 only for a printer that stopped the print
// (cover open, paper not in place or out, no answer); paper running low still printed it, and a
// car park that reprints on -1 would hand the driver a second invoice.
TEST(EscPosEInvoicePrinter, AnInvoiceFailsOnlyOnAStatusThatStoppedIt) {
    SimPlatform platform;
    sim::EscPosPrinter printer(platform.serial().plug(4));
    // The callback turns any proof into a one-byte, 8-by-1 picture, so each invoice has a picture
    // to send before its status is judged.
    EscPosEInvoicePrinter component([&] { return platform.createSerialPort(); }, platform.loop(),
                                    [](const EInvoiceProof&) {
                                        return MonoImage{8, 1, {0xFF}};
                                    });
    struct Case {
        const char* what;
        sim::EscPosPrinter::State state;
        int16_t answer;
    };
    const Case cases[] = {
        {"clean", {}, 0},
        {"paper near end (1Eh)", {true, false, false, true, false}, 0},
        {"cover open", {true, true, false, false, false}, -1},
        {"paper not positioned", {true, false, true, false, false}, -1},
        {"paper end", {true, false, false, false, true}, -1},
        {"paper end and near end", {true, false, false, true, true}, -1},
        {"no answer", {false, false, false, false, false}, -1},
    };
    for (const Case& c : cases) {
        printer.setState(c.state);
        // The printer is cleared before each case, so pictures() counts only the current invoice.
        printer.clear();
        EXPECT_EQ(component.ElcInv(4, -16, 0, "", "11011", "QZ24681357", "7391",
                                   "0123456789ABCDEF0123456789ABCDEF", "24681357", "", 30, "", ""),
                  c.answer)
            << c.what;
        // The count is checked only for a printer that answers; when it does not, the test makes
        // no claim about what reached it.
        if (c.state.answers) {
            EXPECT_EQ(printer.pictures().size(), 1u) << c.what;
        }
    }
}

}  // namespace
}  // namespace ps::test
