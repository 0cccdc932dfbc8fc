// The single-byte note validator end to end on the real platform: the simulated validator sits on
// a pseudo-terminal, the station opens its slave end as COM8 through Platform.ini, and a note
// goes from escrow to stack and into the payment. The car park's address is one that no machine
// answers, so the test needs no port of its own: the note message is written to the error log.
#include <gtest/gtest.h>

#include <fstream>

#include "cash/cash.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "sim/note_validator_sim.h"
#include "sim/pty/pty_device_line.h"
#include "station/payment_logs.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::WaitFor;

TEST(IctNoteOnPty, ANoteIsCreditedEndToEnd) {
    test::TempDir dir;
    sim::PtyDeviceLine line;
    ASSERT_TRUE(line.ok());
    std::ofstream(dir.path() / "Platform.ini") << "[Ports]\nCOM8=" << line.slavePath() << "\n";
    // 192.0.2.1 is a documentation address that is never routed.
    test::WriteBig5(dir.path() / "Client.ini",
                    "[Server]\nIP=192.0.2.1\n[Client]\nOpenPaperCoin=1\nPaperCoinCom=8\n"
                    "IsICTPaper=1\nMachineID=1\nCoinTime=60\n");
    auto platform = MakeQtPlatform(dir.path());
    sim::IctValidator validator(line);
    Station st(*platform, dir.path());
    st.CreateWorkingFolders();
    st.LoadSettings();
    st.devices().OpenSerialDevices();
    ASSERT_TRUE(st.cash().MSComm8().isOpen());

    st.state().gIsPaying = true;
    st.cash().StartPay({"StartPay", "P500", "5", "停車費", "300", "0", "1", "0", "0", "t"});
    st.screen()["Lab_InPut"].setCaption("P500");  // the code the driver typed
    st.cash().SendCom3(kAcceptOn);                // the validator is woken: 02, then 3E
    ASSERT_TRUE(WaitFor(platform->loop(), [&] { return validator.enabled(); }));

    ASSERT_TRUE(validator.insert(500));
    ASSERT_TRUE(
        WaitFor(platform->loop(), [&] { return st.screen()["Lab_Pay"].caption() == "500"; }));
    EXPECT_EQ(validator.amountStacked(), 500);
    EXPECT_EQ(st.screen()["Lab_NeedPay"].caption(), "0");
    const std::string log =
        test::ReadBig5(PaymentLogPath(dir.path(), "Paper_", platform->loop().now()));
    EXPECT_NE(log.find("P500\t500元"), std::string::npos) << log;
}

}  // namespace
}  // namespace ps
