// The iPass reader's sign-on on the real platform: the simulated reader on a pseudo-terminal, the
// station opening it as COM5 through Platform.ini and starting the authentication program named
// in its [Libraries]. The car park's address is one no machine answers: the test needs no port.
#include <gtest/gtest.h>

#include <fstream>

#include "ipass/ipass.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "sim/ipass_reader_sim.h"
#include "sim/pty/pty_device_line.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::WaitFor;

TEST(IPassOnPty, SignsOnThenShowsTheParkAndPollsOnlyAfterwards) {
    test::TempDir dir;
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    std::ofstream(dir.path() / "Platform.ini")
        << "[Ports]\nCOM5=" << line.slavePath() << "\n[Libraries]\nIPassAuthTool=" IPASS_AUTH_SIM
        << "\n";
    std::ofstream(dir.path() / "IPassSignOn.key") << "0123456789ABCDEF\n";
    // 192.0.2.1 is a documentation address that is never routed.
    test::WriteBig5(dir.path() / "Client.ini",
                    "[Server]\nIP=192.0.2.1\n[Client]\nMachineID=1\nIPassCom=5\nEnIPassLoop=1\n"
                    "ParkName=中山停車場\n");
    auto platform = MakeQtPlatform(dir.path());
    sim::IPassReader reader(line);
    Station st(*platform, dir.path());
    st.CreateWorkingFolders();
    st.LoadSettings();
    st.devices().OpenSerialDevices();
    st.devices().OpenCardReaders();
    ASSERT_TRUE(st.ipass().MSComm18().isOpen());
    st.ipass().EnableTimer31();

    // The whole sign-on takes some 8 s: 3 s of it is the pause before step 4.
    ASSERT_TRUE(WaitFor(
        platform->loop(), [&] { return reader.lcd().size() >= 2; }, 30000))
        << st.screen()["Label77"].caption();
    EXPECT_EQ(st.screen()["Label77"].caption(), "正常");
    EXPECT_TRUE(reader.signedOn());
    const auto& sent = reader.requests();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], "000101");
    EXPECT_EQ(sent[1], "0002010123456789ABCDEF");
    EXPECT_EQ(sent[2].substr(0, 6), "000301");
    EXPECT_EQ(sent[2].size(), 14u);
    EXPECT_EQ(sent[3], "00040101");
    EXPECT_EQ(reader.lcd()[0].attribute, "00");
    EXPECT_EQ(reader.lcd()[1].text, "中山停車場");
    // Nothing but the sign-on and the display went out before the idle poll's first frame.
    size_t firstPoll = sent.size();
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].rfind("0005", 0) == 0) {
            firstPoll = i;
            break;
        }
    }
    EXPECT_GE(firstPoll, 4u);
    ASSERT_TRUE(WaitFor(
        platform->loop(), [&] { return reader.count("0005") >= 2; }, 6000));
}

}  // namespace
}  // namespace ps
