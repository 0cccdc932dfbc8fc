// The printers on the real platform: the receipt printer and the e-invoice printer on
// pseudo-terminals, the label printer's library through the real loader, and the machine's
// printers on Qt Print Support writing PDF files.
//
// The tests named DISABLED_ take the car park's port 3515: ctest runs them in a network namespace
// of their own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>
#include <fstream>

#include "core/conversions.h"
#include "core/text_file.h"
#include "platform/dl_label_printer.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "platform/real_station.h"
#include "platform/text_codec.h"
#include "printing/printing.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "sim/escpos_printer_sim.h"
#include "sim/pty/pty_device_line.h"
#include "sim/receipt_printer_sim.h"
#include "station/station.h"
#include "support/station_fixture.h"
#include "ui/customer_interface.h"

#ifndef PS_FAKE_EZ2000
// When the build does not define the fake label library's path, it is empty and both label tests
// skip.
#define PS_FAKE_EZ2000 ""
#endif

namespace ps::test {
namespace {

// Converts UTF-8 to the Big5 bytes the printers receive and the label library's journal is written
// in, so expected output can be compared byte for byte.
std::string Big5(const std::string& utf8) {
    return Utf8ToBig5(utf8).bytes;
}

TEST(RealPrinters, DISABLED_ShortReceiptOnAPseudoTerminalAndItsPaperWarnings) {
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    sim::ReceiptPrinter printer(line);
    // Every status request is answered with 1E; the test below counts the paper warnings this
    // gives.
    printer.setPaperStatus({0x1E});
    RealStation rs;
    rs.write("[Ports]\nCOM5=" + line.slavePath() + "\n",
             "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nPrinterCom=5\nOpenPrinter=1\n"
             "PrintMode=1\nParkName=測試停車場\n");
    rs.start(true);
    Station& st = *rs.station;
    EventLoop& loop = rs.platform->loop();

    // A cash payment of 20, acknowledged with status 0: the receipt is offered.
    Screen& sc = st.screen();
    sc["Lab_NeedPay2"].setCaption("20");
    sc["Lab_Pay"].setCaption("20");
    sc["Lab_NeedPay"].setCaption("0");
    sc["Lab_Mode"].setCaption("一般車");
    // A pay code and the RePayInfo acknowledgement make the station offer a receipt, which sets
    // gAskReceipt.
    st.state().gPayCode = "1234";
    rs.server->send("RePayInfo?0?15?X?OK");
    ASSERT_TRUE(WaitFor(loop, [&] { return st.state().gAskReceipt; }));

    const DateTime at = loop.now();
    // Form_KeyDown takes both values by reference, hence the named variables.
    int16_t key = 109, shift = 0;
    st.ui().Form_KeyDown(key, shift);
    // The receipt ends with the status request 10 04 04, so once one request has arrived the whole
    // receipt is in received().
    ASSERT_TRUE(WaitFor(loop, [&] { return printer.statusRequests() == 1; }));
    // The time is built without zero padding and stops after the minutes' colon, to match the
    // station's own line up to the seconds.
    const std::string time = std::to_string(at.year) + "-" + std::to_string(at.month) + "-" +
                             std::to_string(at.day) + " " + std::to_string(at.hour) + ":" +
                             std::to_string(at.minute) + ":";
    const std::string got = printer.received();
    // 1D 21 11 comes first, then the park name line in Big5, then a space and the time.
    const std::string head = std::string("\x1D\x21\x11") + Big5("　　測試停車場\n") + " " + time;
    ASSERT_EQ(got.substr(0, head.size()), head);
    // The seconds may have moved on by the time the line was built.
    const size_t nl = got.find('\n', head.size());
    ASSERT_NE(nl, std::string::npos);
    // The cut 1D 56 00 is built with an explicit length of 3 because its NUL would end a plain
    // string literal.
    EXPECT_EQ(got.substr(nl + 1), Big5("　　  繳費收據\n") + "\n\n" +
                                      Big5("  已繳金額：20 元\n\n\n") + Big5("　　謝謝您的光臨\n") +
                                      Big5("　　祝您行車平安\n\n\n") +
                                      std::string("\x1D\x56\x00", 3) + "\x10\x04\x04");

    // 1E answers the status request: one warning; a second 1E none; 12 then 1E a second one.
    ASSERT_TRUE(WaitFor(loop, [&] { return rs.count("SendPaperWarning2?OK") == 1; }));
    line.send("\x1E");
    // Waits long enough that a wrong second warning would have been sent before the count is
    // checked.
    RunFor(loop, 300);
    EXPECT_EQ(rs.count("SendPaperWarning2?OK"), 1u);
    line.send("\x12");
    RunFor(loop, 100);
    line.send("\x1E");
    EXPECT_TRUE(WaitFor(loop, [&] { return rs.count("SendPaperWarning2?OK") == 2; }));
    // The station is shut down while the server and the pseudo-terminal are still alive.
    rs.station->Form_Unload();
}

TEST(RealPrinters, DISABLED_OldInvoiceOnTheWp530) {
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    sim::ReceiptPrinter printer(line);
    RealStation rs;
    rs.write("[Ports]\nCOM5=" + line.slavePath() + "\n",
             "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=3\nPrinterCom=5\nOpenPrinter=1\n"
             "PrintMode=0\nUseWP530=1\nBillMode=2\n");
    rs.start(true);
    EventLoop& loop = rs.platform->loop();
    rs.server->send("RePrintData?120?OK");
    ASSERT_TRUE(WaitFor(loop, [&] { return rs.count("AddInvoice_Pro?3?120?") == 1; }));
    // "AddInvoice_Pro?3?120?" is 21 characters long, so the 19 characters after it are the date
    // and time, for example 2026/12/13 15:30:00.
    const std::string ask = rs.server->messagesStartingWith("AddInvoice_Pro")[0];
    EXPECT_TRUE(ParseDateTimeText(ask.substr(21, 19)).has_value()) << ask;
    EXPECT_TRUE(ask.ends_with("?OK"));
    rs.server->send("StartPrintOldInvoice?AB12345678?OK");
    ASSERT_TRUE(WaitFor(loop, [&] { return rs.count("IsGetPrintOldInvoice?OK") == 1; }));
    // The print job is whole once the cut 1D 56 00 is the last thing received.
    ASSERT_TRUE(WaitFor(
        loop, [&] { return printer.received().ends_with(std::string("\x1D\x56\x00", 3)); }));
    // The example byte for byte; only the date line is the machine's own time.
    const std::string got = printer.received();
    // The four spaces, the newline and the space take 6 characters, so the date line runs from
    // index 6 to the next newline.
    ASSERT_TRUE(got.starts_with("    \n ")) << got;
    const size_t dateEnd = got.find('\n', 6);
    ASSERT_NE(dateEnd, std::string::npos);
    EXPECT_TRUE(ParseDateTimeText(got.substr(6, dateEnd - 6)).has_value())
        << got.substr(6, dateEnd - 6);
    EXPECT_EQ(got.substr(dateEnd + 1), Big5("統一編號：\n======================\n停車費  $120 TX\n"
                                            "======================\n總計：120 元\n"
                                            "現金付款：120 元\n") +
                                           std::string("\x1D\x56\x00", 3));
    rs.station->Form_Unload();
}

TEST(RealPrinters, DISABLED_ClosingReportOnTheEInvoicePrinterAndOnAPdf) {
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    sim::EscPosPrinter printer(line);
    RealStation rs;
    const auto pdfs = rs.dir.path() / "pdf";
    rs.write("[Ports]\nCOM4=" + line.slavePath() + "\n[Printers]\nProwill 32xx Series=pdf:" +
                 pdfs.string() + "\nEpson AL-2600=pdf:" + (rs.dir.path() / "epson").string() + "\n",
             "[Server]\nIP=127.0.0.1\n[Client]\nEn_E_PrintCF=1\nEInvoiceCom=4\nPrinterCom=0\n"
             "EnPrintFC=1\nParkName=測試停車場\n");
    rs.start(true);
    EventLoop& loop = rs.platform->loop();
    std::string record = "PrintCheckData";
    // Fields are named by their position (F1 to F24), so each value printed can be traced to its
    // field; field 22 holds two full-width commas instead.
    for (int i = 1; i <= 24; ++i)
        record += "?" + (i == 22 ? std::string("，，") : "F" + std::to_string(i));
    rs.server->send(record + "?OK");
    ASSERT_TRUE(WaitFor(
        loop, [&] { return !printer.paper().empty() && printer.paper().back() == "[cut]"; }));
    const auto lines = printer.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "  測試停車場");
    EXPECT_EQ(lines[1], "  關帳收費統計");
    // The closing time line shows field 15.
    EXPECT_EQ(lines[3], "  關帳時間： F15");
    // With these settings no line names the second station and field 20 is never printed.
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("第二繳費站"), std::string::npos);
        EXPECT_EQ(l.find("F20"), std::string::npos);
    }
    EXPECT_EQ(lines.back(), "");

    // The Windows version: one PDF whose text holds the lines; 10 s later the everyday printer.
    rs.station->settings().gPrinterCom = 3;
    rs.server->send(record + "?OK");
    ASSERT_TRUE(WaitFor(
        loop, [&] { return std::filesystem::exists(pdfs) && !std::filesystem::is_empty(pdfs); }));
    // Takes the first file in the directory, the one PDF this report is expected to make.
    const auto pdf = std::filesystem::directory_iterator(pdfs)->path();
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(pdf.string()), "-"});
    // Without pdftotext, or when it fails, the test fails with a hint instead of passing
    // unchecked.
    if (text.waitForFinished(10000) && text.exitCode() == 0) {
        const std::string out = text.readAllStandardOutput().toStdString();
        EXPECT_NE(out.find("關帳收費統計"), std::string::npos) << out;
        EXPECT_NE(out.find("第一繳費站硬幣存量： F21"), std::string::npos) << out;
        EXPECT_EQ(out.find("第二繳費站硬幣存量"), std::string::npos) << out;
    } else {
        ADD_FAILURE()
            << "pdftotext is missing (scripts/install-packages.sh installs poppler-utils)";
    }
    EXPECT_EQ(rs.platform->systemPrinter().currentPrinter(), "Prowill 32xx Series");
    // Allows 12 s for the station to return to its everyday printer, which it does about 10 s
    // after printing.
    EXPECT_TRUE(WaitFor(
        loop, [&] { return rs.platform->systemPrinter().currentPrinter() == "Epson AL-2600"; },
        12000));
    rs.station->Form_Unload();
}

TEST(RealPrinters, LabelJobThroughTheRealLoader) {
    if (std::string(PS_FAKE_EZ2000).empty()) GTEST_SKIP() << "the fake label library was not built";
    TempDir dir;
    const auto journal = dir.path() / "ez2000.log";
    // The fake library writes each call it receives to the file named here, so the variable is set
    // before loading and cleared at the end, so that later tests do not inherit it.
    setenv("FAKE_EZ2000_JOURNAL", journal.string().c_str(), 1);
    std::vector<std::string> logged;
    DlLabelPrinter lp(PS_FAKE_EZ2000, [&](const std::string& l) { logged.push_back(l); });
    ASSERT_TRUE(lp.fitted());
    EXPECT_EQ(lp.isready(), 1);
    lp.openport("0");
    lp.ecTextOutR(90, 153, 48, "標楷體", "測試", 0, 70, 0);
    lp.closeport();
    std::ifstream in(journal, std::ios::binary);
    std::vector<std::string> calls;
    // The journal is written in Big5 and converted before comparing.
    for (std::string l; std::getline(in, l);) calls.push_back(Big5ToUtf8(l));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"isready", "openport 0",
                                        "ecTextOutR 90,153,48,標楷體,測試,0,70,0", "closeport"}));
    EXPECT_TRUE(logged.empty());

    // Not named, not loadable: not fitted, said once, every call does nothing.
    for (const std::string& path : {std::string(), (dir.path() / "missing.so").string()}) {
        logged.clear();
        DlLabelPrinter none(path, [&](const std::string& l) { logged.push_back(l); });
        EXPECT_FALSE(none.fitted());
        EXPECT_EQ(none.isready(), 0);
        none.closeport();
        EXPECT_EQ(logged.size(), 1u) << path;
    }
    unsetenv("FAKE_EZ2000_JOURNAL");
}

TEST(RealPrinters, DISABLED_LabelReceiptFromRePrintData) {
    if (std::string(PS_FAKE_EZ2000).empty()) GTEST_SKIP() << "the fake label library was not built";
    RealStation rs;
    const auto journal = rs.dir.path() / "ez2000.log";
    setenv("FAKE_EZ2000_JOURNAL", journal.string().c_str(), 1);
    rs.write(std::string("[Libraries]\nEz2000=") + PS_FAKE_EZ2000 + "\n",
             "[Server]\nIP=127.0.0.1\n[Client]\nPrinterCom=0\nOpenPrinter=1\nPrintMode=1\n"
             "ParkName=測試停車場\n");
    rs.start(true);
    rs.server->send("RePrintData?100?OK");
    std::vector<std::string> calls;
    // The journal is read again on each poll because the library keeps adding to it; the job is
    // done when the last call is closeport.
    ASSERT_TRUE(WaitFor(rs.platform->loop(), [&] {
        calls.clear();
        std::ifstream in(journal, std::ios::binary);
        for (std::string l; std::getline(in, l);) calls.push_back(Big5ToUtf8(l));
        return !calls.empty() && calls.back() == "closeport";
    }));
    // Only some of the 18 calls are checked, by position; the text call draws the park name with
    // the same arguments as in the loader test.
    ASSERT_EQ(calls.size(), 18u);
    EXPECT_EQ(calls[0], "isready");
    EXPECT_EQ(calls[2], "openport 0");
    EXPECT_EQ(calls[12], "sendcommand AH,105,274,1,1,0,0,100");
    EXPECT_EQ(calls[13], "ecTextOutR 90,153,48,標楷體,測試停車場,0,70,0");
    EXPECT_EQ(calls[16], "sendcommand E");
    unsetenv("FAKE_EZ2000_JOURNAL");
    rs.station->Form_Unload();
}

}  // namespace
}  // namespace ps::test
