// The Taiwan Pay QR scanner end to end on the real platform: the scanner on a pseudo-terminal,
// the Taiwan Pay host a loopback listener on a port of the system's choosing, the car park at an
// address no machine answers. A scanner's LF that reaches the station in a read of its own after
// the CR ends the code: it is no second, empty scan that would show "台灣Pay交易處理中". The rest
// of a refused long scan, come in later reads, is no order of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "cash/cash.h"
#include "core/error_log.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_tcp_listener.h"
#include "platform/qt_wait.h"
#include "platform/text_codec.h"
#include "server/server_link.h"
#include "sim/pty/pty_device_line.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::RunFor;
using test::WaitFor;

// The scanner on a pseudo-terminal, the Taiwan Pay host keeping what the station sends, and a
// payment of 120 open for the typed code 1234.
struct QrSite {
    test::TempDir dir;
    sim::PtyDeviceLine scanner;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<TcpListener> host;
    std::unique_ptr<TcpSocket> peer;
    std::string received;
    std::unique_ptr<Station> st;

    void start() {
        ASSERT_TRUE(scanner.ok());
        std::ofstream(dir.path() / "Platform.ini")
            << "[Ports]\nCOM20=" << scanner.slavePath() << "\n";
        platform = MakeQtPlatform(dir.path());

        // The Taiwan Pay host: takes the station's connection and keeps what it sends.
        host = platform->createTcpListener();
        host->onConnectionRequest([this](int id) {
            peer = host->accept(id);
            if (peer) peer->onData([this](std::string bytes) { received += bytes; });
        });
        ASSERT_TRUE(host->listen(0));
        const int port = dynamic_cast<QtTcpListener&>(*host).localPort();

        // 192.0.2.1 is a documentation address that is never routed.
        test::WriteBig5(dir.path() / "Client.ini",
                        "[Server]\nIP=192.0.2.1\n[Client]\nMachineID=2\nStationID=S01\n"
                        "CoinTime=60\nQRCode_Com=20\nTWPayIP=127.0.0.1\nTWPayPort=" +
                            std::to_string(port) + "\n");
        st = std::make_unique<Station>(*platform, dir.path());
        st->CreateWorkingFolders();
        st->LoadSettings();
        st->devices().OpenSerialDevices();
        ASSERT_TRUE(st->server().MSComm_QRCode().isOpen());

        st->state().gIsPaying = true;
        st->cash().StartPay({"StartPay", "1234", "5", "停車費", "120", "0", "1", "0", "0", "t"});
        st->screen()["Lab_InPut"].setCaption("1234");  // the code the driver typed
    }
    EventLoop& loop() { return platform->loop(); }
    std::string errorLog() { return test::ReadBig5(ErrorLogPath(dir.path(), loop().now())); }
};

TEST(QrScannerOnPty, ALineEndInAReadOfItsOwnIsNoSecondScan) {
    const std::vector<std::vector<std::string>> groupings = {
        {"ABC123\r", "\n"}, {"ABC123", "\r\n"}, {"ABC123", "\r", "\n"}};
    for (const auto& reads : groupings) {
        SCOPED_TRACE(std::to_string(reads.size()) + " reads, the last \"" +
                     (reads.back() == "\n" ? "LF" : "CR LF") + "\"");
        QrSite q;
        q.start();
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < reads.size(); ++i)
            q.scanner.send(reads[i], static_cast<int64_t>(i) * 300);
        ASSERT_TRUE(WaitFor(q.loop(), [&] {
            return q.received.find("?OK\x03") != std::string::npos;
        })) << q.received;
        RunFor(q.loop(), 300 * static_cast<int64_t>(reads.size()) + 500);

        EXPECT_EQ(Big5ToUtf8(q.received), "TW_Pay_Order?1?S01?1234?120?ABC123?2?停車費?OK\x03");
        EXPECT_EQ(q.st->screen()["Lab_Message"].caption().find("台灣Pay交易處理中"),
                  std::string::npos)
            << q.st->screen()["Lab_Message"].caption();
        const std::string log = q.errorLog();
        EXPECT_EQ(log.find("MSComm_QRCode_OnComm"), std::string::npos) << log;
    }
}

// A 10 kB scan that begins with "Z" and a control byte comes as a serial line delivers it, a
// kilobyte every 100 ms, ended by CR: it is refused with one line, and none of its rest goes out
// as an order. The driver's next scan does.
TEST(QrScannerOnPty, TheRestOfARefusedLongScanIsNoOrder) {
    QrSite q;
    q.start();
    if (HasFatalFailure()) return;
    const std::string scan = "Z\x01" + std::string(10000, 'Q') + "\r";
    constexpr size_t kPiece = 1024;
    int64_t at = 0;
    for (size_t i = 0; i < scan.size(); i += kPiece, at += 100)
        q.scanner.send(scan.substr(i, kPiece), at);
    RunFor(q.loop(), at + 1500);
    EXPECT_EQ(q.received.substr(0, 60), "");
    const std::string log = q.errorLog();
    size_t lines = 0;
    for (size_t from = 0; (from = log.find("MSComm_QRCode_OnComm", from)) != std::string::npos;
         ++from)
        ++lines;
    EXPECT_EQ(lines, 1u) << log.substr(0, 300);

    q.scanner.send("ABC123\r");
    ASSERT_TRUE(WaitFor(q.loop(), [&] { return q.received.find("?OK\x03") != std::string::npos; }))
        << q.received.substr(0, 60);
    EXPECT_EQ(Big5ToUtf8(q.received), "TW_Pay_Order?1?S01?1234?120?ABC123?2?停車費?OK\x03");
}

}  // namespace
}  // namespace ps
