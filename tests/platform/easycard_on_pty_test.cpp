// The EasyCard reader's whole sign-on on the real platform: the simulated reader on a
// pseudo-terminal that the station opens as COM7 through Platform.ini, the simulated
// authorisation host on a loopback port named by EMHostIP and EMHostPort. The car park's address
// is one that no machine answers, so the test needs none of the station's fixed ports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCursor>
#include <QGuiApplication>
#include <fstream>

#include "easycard/easycard.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "sim/easycard_reader_sim.h"
#include "sim/em_auth_host_sim.h"
#include "sim/pty/pty_device_line.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using Op = sim::EasyCardReader::Op;
using test::WaitFor;

TEST(EasyCardOnPty, TheReaderSignsOnThroughTheHostAtStartUp) {
    test::TempDir dir;
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    std::ofstream(dir.path() / "Platform.ini") << "[Ports]\nCOM7=" << line.slavePath() << "\n";
    auto platform = MakeQtPlatform(dir.path());
    sim::EMAuthHost host(*platform);
    // A loopback port of this test's own; another run may hold one, so a few are tried.
    int port = 0;
    for (int p = 42000 + static_cast<int>(::getpid() % 2000); p < 46000; p += 97) {
        if (host.listen(p)) {
            port = p;
            break;
        }
    }
    ASSERT_NE(port, 0);
    test::WriteBig5(dir.path() / "Client.ini",
                    "[Server]\nIP=192.0.2.1\n[Client]\nEMCom=7\nEMHostIP=127.0.0.1\nEMHostPort=" +
                        std::to_string(port) + "\n");
    sim::EasyCardReader reader(line);
    reader.setQuota(1000, 400);
    sim::EasyCardReader::Answer query;
    query.status = "6305";
    reader.script(Op::SignOnQuery, query);

    Station st(*platform, dir.path());
    st.CreateWorkingFolders();
    st.LoadSettings();
    st.devices().OpenSerialDevices();
    ASSERT_TRUE(st.easyCard().MSComm_EM().isOpen());
    EXPECT_EQ(st.screen()["Label82"].caption(), "開始連線R6取得端末驗證授權");

    ASSERT_TRUE(WaitFor(platform->loop(), [&] {
        return host.confirms().size() == 1 && reader.count(Op::OfflineReset) == 3;
    }));
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].size(), 724u);
    EXPECT_EQ(host.confirms()[0].substr(2 * 33, 4), "9000");
    EXPECT_EQ(reader.count(Op::SignOn), 1);
    EXPECT_EQ(reader.overlapping(), 0);
    ASSERT_TRUE(
        WaitFor(platform->loop(), [&] { return st.screen()["Label81"].caption() == "正常"; }));
}

// The hourglass over the station's windows while the reader answers, the usual pointer after,
// also when the reply is spoilt.
TEST(EasyCardOnPty, TheHourglassWhileTheReaderAnswersAndTheUsualPointerAfter) {
    test::TempDir dir;
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    std::ofstream(dir.path() / "Platform.ini") << "[Ports]\nCOM7=" << line.slavePath() << "\n";
    auto platform = MakeQtPlatform(dir.path());
    test::WriteBig5(dir.path() / "Client.ini", "[Server]\nIP=192.0.2.1\n[Client]\nEMCom=7\n");
    sim::EasyCardReader reader(line);
    sim::EasyCardReader::Answer spoilt;
    spoilt.badEdc = true;
    reader.script(Op::SignOnQuery, spoilt);
    std::vector<int> shapes;  // the pointer at each request the reader takes; -1 the usual one
    reader.onRequest([&shapes](Op, const std::string&) {
        const QCursor* c = QGuiApplication::overrideCursor();
        shapes.push_back(c ? static_cast<int>(c->shape()) : -1);
    });
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

    Station st(*platform, dir.path());
    st.CreateWorkingFolders();
    st.LoadSettings();
    st.devices().OpenSerialDevices();
    ASSERT_TRUE(st.easyCard().MSComm_EM().isOpen());
    ASSERT_TRUE(WaitFor(platform->loop(), [&] { return reader.count(Op::SignOnQuery) >= 1; }));
    ASSERT_TRUE(
        WaitFor(platform->loop(), [&] { return QGuiApplication::overrideCursor() == nullptr; }));
    ASSERT_FALSE(shapes.empty());
    for (int shape : shapes) EXPECT_EQ(shape, static_cast<int>(Qt::WaitCursor));
}

}  // namespace
}  // namespace ps
