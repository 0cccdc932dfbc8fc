// The Taiwan Pay QR scanner end to end on the real platform: the scanner on a pseudo-terminal,
// the Taiwan Pay host a loopback listener on a port of the system's choosing, the car park at an
// address no machine answers. A scanner's LF that reaches the station in a read of its own after
// the CR ends the code: it is no second, empty scan that would show "台灣Pay交易處理中".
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

TEST(QrScannerOnPty, ALineEndInAReadOfItsOwnIsNoSecondScan) {
    const std::vector<std::vector<std::string>> groupings = {
        {"ABC123\r", "\n"}, {"ABC123", "\r\n"}, {"ABC123", "\r", "\n"}};
    for (const auto& reads : groupings) {
        SCOPED_TRACE(std::to_string(reads.size()) + " reads, the last \"" +
                     (reads.back() == "\n" ? "LF" : "CR LF") + "\"");
        test::TempDir dir;
        sim::PtyDeviceLine scanner;
        ASSERT_TRUE(scanner.ok());
        std::ofstream(dir.path() / "Platform.ini")
            << "[Ports]\nCOM20=" << scanner.slavePath() << "\n";
        auto platform = MakeQtPlatform(dir.path());
        EventLoop& loop = platform->loop();

        // The Taiwan Pay host: takes the station's connection and keeps what it sends.
        auto host = platform->createTcpListener();
        std::unique_ptr<TcpSocket> peer;
        std::string received;
        host->onConnectionRequest([&](int id) {
            peer = host->accept(id);
            if (peer) peer->onData([&](std::string bytes) { received += bytes; });
        });
        ASSERT_TRUE(host->listen(0));
        const int port = dynamic_cast<QtTcpListener&>(*host).localPort();

        // 192.0.2.1 is a documentation address that is never routed.
        test::WriteBig5(dir.path() / "Client.ini",
                        "[Server]\nIP=192.0.2.1\n[Client]\nMachineID=2\nStationID=S01\n"
                        "CoinTime=60\nQRCode_Com=20\nTWPayIP=127.0.0.1\nTWPayPort=" +
                            std::to_string(port) + "\n");
        Station st(*platform, dir.path());
        st.CreateWorkingFolders();
        st.LoadSettings();
        st.devices().OpenSerialDevices();
        ASSERT_TRUE(st.server().MSComm_QRCode().isOpen());

        st.state().gIsPaying = true;
        st.cash().StartPay({"StartPay", "1234", "5", "停車費", "120", "0", "1", "0", "0", "t"});
        st.screen()["Lab_InPut"].setCaption("1234");  // the code the driver typed
        for (size_t i = 0; i < reads.size(); ++i)
            scanner.send(reads[i], static_cast<int64_t>(i) * 300);
        ASSERT_TRUE(WaitFor(loop, [&] { return received.find("?OK\x03") != std::string::npos; }))
            << received;
        RunFor(loop, 300 * static_cast<int64_t>(reads.size()) + 500);

        EXPECT_EQ(Big5ToUtf8(received), "TW_Pay_Order?1?S01?1234?120?ABC123?2?停車費?OK\x03");
        EXPECT_EQ(st.screen()["Lab_Message"].caption().find("台灣Pay交易處理中"), std::string::npos)
            << st.screen()["Lab_Message"].caption();
        const std::string log = test::ReadBig5(ErrorLogPath(dir.path(), loop.now()));
        EXPECT_EQ(log.find("MSComm_QRCode_OnComm"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace ps
