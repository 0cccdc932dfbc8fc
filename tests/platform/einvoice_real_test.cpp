// The e-invoice on the real platform: the proof drawn with Qt and read back with zbar, and the
// whole print command with the printer on a pseudo-terminal and the car park on loopback.
//
// The tests named DISABLED_ take the car park's port 3515: ctest runs them in a network namespace
// of their own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <gtest/gtest.h>

#include <fstream>

#include "einvoice/einvoice.h"
#include "platform/qt/qt_einvoice_proof.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "sim/escpos_printer_sim.h"
#include "sim/pty/pty_device_line.h"
#include "station/station.h"
#include "support/picture_codes.h"
#include "support/station_fixture.h"

namespace ps::test {
namespace {

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

// What the codes of a proof say: the Code39 and the two QR texts.
struct ProofCodes {
    std::string code39, leftQr, rightQr;
};

ProofCodes Read(const MonoImage& picture, int scale = 1) {
    ProofCodes c;
    for (const auto& [type, text] : ReadPictureCodes(picture, scale)) {
        if (type == "CODE-39") c.code39 = text;
        if (type == "QR-Code" && text.starts_with("**")) c.rightQr = text;
        if (type == "QR-Code" && !text.starts_with("**")) c.leftQr = text;
    }
    return c;
}

void ExpectProofOf(const ProofCodes& c, const std::string& number, const std::string& random) {
    EXPECT_NE(c.code39.find(number + random), std::string::npos) << c.code39;
    ASSERT_GE(c.leftQr.size(), 21u) << c.leftQr;
    EXPECT_EQ(c.leftQr.substr(0, 10), number);
    EXPECT_TRUE(std::all_of(c.leftQr.begin() + 10, c.leftQr.begin() + 17, [](char ch) {
        return ch >= '0' && ch <= '9';
    })) << c.leftQr;
    EXPECT_EQ(c.leftQr.substr(17, 4), random);
    EXPECT_TRUE(c.rightQr.starts_with("**")) << c.rightQr;
}

// Read back at print size, one dot a pixel, as a scanner meets the paper: the two QR codes and
// the bar code each whole, with the white around them that a scanner needs, also for the
// longest texts the proof carries (a buyer beside the seller, the widest amount).
TEST(EInvoiceProofDrawing, EveryCodeReadsBackAtPrintSize) {
    struct Case {
        const char* what;
        const char* period;
        const char* buyer;
        int amount;
    };
    const Case cases[] = {
        {"a driver's invoice", "11511", "", 30},
        {"a company's invoice", "11011", "04595257", 100},
        {"the widest amount and a buyer", "11512", "04595257", 2147483647},
        {"an amount past 16 bits", "11511", "", 99999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto proof = MakeEInvoiceProof(c.period, "QZ24681357", "7391", kKey, "24681357",
                                             c.buyer, c.amount, DateTime{2026, 12, 4, 9, 5, 7});
        ASSERT_TRUE(proof);
        const auto picture = DrawEInvoiceProof(*proof);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 384);
        const ProofCodes codes = Read(*picture);
        EXPECT_EQ(codes.code39, proof->barcode);
        EXPECT_EQ(codes.leftQr, proof->leftQr);
        EXPECT_EQ(codes.rightQr, proof->rightQr);
        ExpectProofOf(codes, "QZ24681357", "7391");
    }
}

struct RealEInvoiceStation {
    TempDir dir;
    sim::PtyDeviceLine line;
    std::unique_ptr<sim::EscPosPrinter> printer;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<sim::CarParkServer> server;
    std::unique_ptr<Station> station;

    void start(bool withKey) {
        ASSERT_TRUE(line.ok());
        printer = std::make_unique<sim::EscPosPrinter>(line);
        std::ofstream(dir.path() / "Platform.ini") << "[Ports]\nCOM4=" << line.slavePath() << "\n";
        WriteBig5(dir.path() / "Client.ini",
                  "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=2\nEInvoiceCom=4\nPrinterCom=0\n"
                  "ParkName=測試停車場\n");
        if (withKey) std::ofstream(dir.path() / "EInvoiceQR.key") << kKey << "\r\n";
        platform = MakeQtPlatform(dir.path());
        server = std::make_unique<sim::CarParkServer>(*platform);
        ASSERT_TRUE(server->listen(3515));
        station = std::make_unique<Station>(*platform, dir.path());
        station->Form_Load();
        ASSERT_TRUE(WaitFor(platform->loop(), [&] {
            return station->server().Winsock1().state() == kSockConnected;
        }));
        station->state().gPayCode = "A1234";
        station->state().gLogInTime = "2021/12/4 8:01:02";
        printer->clear();
    }
    // Sends the command and waits for its answer.
    std::string print(const std::string& number) {
        const std::string job =
            number + "^11011^7391^04595257^測試停車場 02-25051234^100^" + "澄朔岳科技 ^24681357^^^";
        server->clearMessages();
        server->send("PrintEInvoice?" + job + "?OK");
        const std::string prefix = "EInvoicePrintState?" + number + "?";
        WaitFor(
            platform->loop(), [&] { return !server->messagesStartingWith(prefix).empty(); }, 15000);
        const auto got = server->messagesStartingWith(prefix);
        return got.empty() ? std::string() : got[0];
    }
    bool marker(const char* folder, const std::string& number) {
        return std::filesystem::exists(dir.path() / folder / (number + ".txt"));
    }
};

TEST(RealEInvoice, DISABLED_PrintedOnceAndOnlyOnce) {
    RealEInvoiceStation rs;
    rs.start(true);
    EXPECT_EQ(rs.print("QZ24681357"), "EInvoicePrintState?QZ24681357?0?OK");
    ASSERT_EQ(rs.printer->pictures().size(), 1u);
    ExpectProofOf(Read(rs.printer->pictures()[0]), "QZ24681357", "7391");
    const auto lines = rs.printer->lines();
    for (const char* want : {"          交 易 明 細", "發票號碼：QZ24681357",
                             "買受人統編：04595257", "未稅金額：$95", "稅額：$5", "總額：$100"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    EXPECT_EQ(rs.printer->paper().back(), "[cut]");
    EXPECT_TRUE(rs.marker("EInv_Txt", "QZ24681357"));

    // The same command again: no paper, the refusal reported, the number marked as refused.
    const size_t paperBefore = rs.printer->paper().size();
    EXPECT_EQ(rs.print("QZ24681357"), "EInvoicePrintState?QZ24681357?-9?OK");
    EXPECT_EQ(rs.server->messagesStartingWith("SendEInvoicePayPrintErr"),
              std::vector<std::string>{"SendEInvoicePayPrintErr?QZ24681357?OK"});
    EXPECT_EQ(rs.printer->paper().size(), paperBefore);
    EXPECT_TRUE(rs.marker("EInv_Err", "QZ24681357"));

    // The test placeholder prints every time.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(rs.print("AB12345678"), "EInvoicePrintState?AB12345678?0?OK");
    EXPECT_EQ(rs.printer->pictures().size(), 3u);
    rs.station->Form_Unload();
}

TEST(RealEInvoice, DISABLED_APrinterFaultOrNoKeyIsAnsweredMinusOne) {
    {
        RealEInvoiceStation rs;
        rs.start(true);
        rs.printer->setState({.answers = true, .paperEnd = true});
        EXPECT_EQ(rs.print("QZ24681358"), "EInvoicePrintState?QZ24681358?-1?OK");
        EXPECT_TRUE(rs.marker("EInv_Txt", "QZ24681358"));
        EXPECT_EQ(rs.station->screen()["Label94"].caption(), "正常 沒有紙 1次");
        rs.station->Form_Unload();
    }
    RealEInvoiceStation rs;
    rs.start(false);
    EXPECT_EQ(rs.print("QZ24681359"), "EInvoicePrintState?QZ24681359?-1?OK");
    EXPECT_TRUE(rs.printer->pictures().empty());
    rs.station->Form_Unload();
}

}  // namespace
}  // namespace ps::test
