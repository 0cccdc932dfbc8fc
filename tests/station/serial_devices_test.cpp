// The start-up step that opens the serial devices: each port with its settings and receive
// threshold, the power-up commands, and the labels that depend on the devices.
#include <gtest/gtest.h>

#include <functional>

#include "cash/cf7000_changer.h"
#include "cash/note_validator.h"
#include "core/conversions.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "printing/printing.h"
#include "settings/settings_screen.h"
#include "support/cash_site.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

// Every device port is enabled with its own COM number, and no two settings share a number. So the
// COM a port reports shows which setting it was opened from. For example, MSComm5 on COM 2 can
// only have come from CoinCom2=2.
const std::string kEveryPort =
    "EnCF7000=1\nCF7000Com=17\nC110V_RealyCom=21\nMetalCom=22\nCoinCom=1\nCoinCom2=2\nCoinCom3="
    "3\nCoinCom4=13\n"
    "MifareCardReaderCom=23\nPrinterCom=24\nWarningPort=25\nCardReader=26\nEnOpenDoor=1\nDoorCom="
    "6\n"
    "OpenPayCoin=1\nPayCoinCom=7\nOpenPayCoin5=1\nPayCoinCom5=16\nOpenPaperCoin=1\nPaperCoinCom=8\n"
    "CountPayCoinCom=10\nCountPayCoinCom1=11\nCountPayCoinCom2=12\nIPassCom=18\nEMCom=27\nQRCode_"
    "Com=28\n"
    "BarCodeCom=29\nUseNewCoin=1\nNewCoinCom1=14\nNCPowerCom1=15\nCCCom=30\n";

// One expected port. The accessor reaches the port through the station, com is the COM number it
// must report, line is the settings string the simulated line must have received, and threshold is
// the receive threshold, which is 0 for ports that raise no receive event.
struct PortCase {
    const char* name;
    std::function<SerialPort&(Station&)> port;
    int com;
    const char* line;
    int threshold;
};

// The plugged list holds exactly the 25 numbers in kEveryPort, so every configured port has a line
// to open, and there is one case below for each.
TEST(SerialDevicesAtStartup, OpensEveryPortWithItsSettings) {
    PortBench b(kEveryPort, {1,  2,  3,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30});
    // The settings strings differ by device. Most ports are 9600,N,8,1. MSComm14 uses two stop
    // bits, MSComm7, MSComm16 and MSComm8 use even parity, MSComm_CCC uses even parity with seven
    // data bits, and MSComm18 and MSComm_EM run at 115200 and 57600.
    const PortCase cases[] = {
        {"MSComm17", [](Station& s) -> SerialPort& { return s.cash().MSComm17(); }, 17,
         "9600,N,8,1", 1},
        {"MSComm_110V", [](Station& s) -> SerialPort& { return s.settingsScreen().MSComm_110V(); },
         21, "9600,N,8,1", 0},
        {"MSComm_Matel", [](Station& s) -> SerialPort& { return s.ui().MSComm_Matel(); }, 22,
         "9600,N,8,1", 1},
        {"MSComm1", [](Station& s) -> SerialPort& { return s.cash().MSComm1(); }, 1, "9600,N,8,1",
         1},
        {"MSComm5", [](Station& s) -> SerialPort& { return s.cash().MSComm5(); }, 2, "9600,N,8,1",
         1},
        {"MSComm9", [](Station& s) -> SerialPort& { return s.cash().MSComm9(); }, 3, "9600,N,8,1",
         1},
        {"MSComm13", [](Station& s) -> SerialPort& { return s.cash().MSComm13(); }, 13,
         "9600,N,8,1", 1},
        {"MSComm14", [](Station& s) -> SerialPort& { return s.cash().MSComm14(); }, 14,
         "9600,N,8,2", 1},
        {"MSComm15", [](Station& s) -> SerialPort& { return s.cash().MSComm15(); }, 15,
         "9600,N,8,1", 1},
        {"MSComm_MRD", [](Station& s) -> SerialPort& { return s.tickets().MSComm_MRD(); }, 23,
         "9600,N,8,1", 1},
        {"MSComm2", [](Station& s) -> SerialPort& { return s.printing().MSComm2(); }, 24,
         "9600,N,8,1", 1},
        {"MSComm3", [](Station& s) -> SerialPort& { return s.server().MSComm3(); }, 25,
         "9600,N,8,1", 0},
        {"MSComm4", [](Station& s) -> SerialPort& { return s.ui().MSComm4(); }, 26, "9600,N,8,1",
         1},
        {"MSComm6", [](Station& s) -> SerialPort& { return s.server().MSComm6(); }, 6, "9600,N,8,1",
         0},
        {"MSComm7", [](Station& s) -> SerialPort& { return s.cash().MSComm7(); }, 7, "9600,E,8,1",
         1},
        {"MSComm16", [](Station& s) -> SerialPort& { return s.cash().MSComm16(); }, 16,
         "9600,E,8,1", 1},
        {"MSComm8", [](Station& s) -> SerialPort& { return s.cash().MSComm8(); }, 8, "9600,E,8,1",
         1},
        {"MSComm10", [](Station& s) -> SerialPort& { return s.cash().MSComm10(); }, 10,
         "9600,N,8,1", 1},
        {"MSComm11", [](Station& s) -> SerialPort& { return s.cash().MSComm11(); }, 11,
         "9600,N,8,1", 1},
        {"MSComm12", [](Station& s) -> SerialPort& { return s.cash().MSComm12(); }, 12,
         "9600,N,8,1", 1},
        {"MSComm18", [](Station& s) -> SerialPort& { return s.ipass().MSComm18(); }, 18,
         "115200,N,8,1", 1},
        {"MSComm_EM", [](Station& s) -> SerialPort& { return s.easyCard().MSComm_EM(); }, 27,
         "57600,N,8,1", 0},
        {"MSComm_QRCode", [](Station& s) -> SerialPort& { return s.server().MSComm_QRCode(); }, 28,
         "9600,N,8,1", 1},
        {"MSComm_BarCode", [](Station& s) -> SerialPort& { return s.eInvoice().MSComm_BarCode(); },
         29, "9600,N,8,1", 1},
        {"MSComm_CCC", [](Station& s) -> SerialPort& { return s.ipass().MSComm_CCC(); }, 30,
         "9600,E,7,1", 1},
    };
    // SCOPED_TRACE names the failing case. The settings are read from the bench's line rather than
    // from the port, so the check covers what actually reached the device.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialPort& port = c.port(b.station());
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(port.commPort(), c.com);
        EXPECT_EQ(b.line(c.com).settings(), c.line);
        EXPECT_EQ(port.rThreshold(), c.threshold);
    }
    EXPECT_TRUE(b.line(23).rts());   // the Mifare reader has RTS from the start
    EXPECT_FALSE(b.line(15).rts());  // the integrated acceptor stays without power
}

TEST(SerialDevicesAtStartup, PortsOfAbsentDevicesStayClosed) {
    PortBench b("CoinCom=0\nEnCF7000=1\nCF7000Com=0\nBarCodeCom=0\nOpenPayCoin=0\nPayCoinCom=7\n",
                {1, 7, 17});
    EXPECT_FALSE(b.cash().MSComm1().isOpen());
    EXPECT_FALSE(b.cash().MSComm7().isOpen());
    EXPECT_FALSE(b.cash().MSComm17().isOpen());
    EXPECT_FALSE(b.cash().cf7000().Timer_CF7000().enabled());
    EXPECT_NE(b.station().screen()["Label35"].caption(), "硬幣機");
    EXPECT_EQ(b.line(17).openCount(), 0);
}

// Nothing is plugged, so COM 17 cannot open. The changer timer, its caption and Label71(2) still
// depend only on the settings.
TEST(SerialDevicesAtStartup, TheChangerTimerRunsEvenWhenItsPortFails) {
    PortBench b("EnCF7000=1\nCF7000Com=17\nShowCoinInfo=1\n", {});
    auto& screen = b.station().screen();
    // Lab_ConnMode is moved before the step runs, and Label36 is expected to end at the same left
    // of 1234.
    screen["Lab_ConnMode"].setLeft(1234);
    b.station().devices().OpenSerialDevices();
    EXPECT_FALSE(b.cash().MSComm17().isOpen());
    EXPECT_TRUE(b.cash().cf7000().Timer_CF7000().enabled());
    EXPECT_EQ(screen["Label35"].caption(), "硬幣機");
    EXPECT_EQ(screen["Label36"].left(), 1234);
    EXPECT_TRUE(screen["Label71(2)"].visible());
}

// The elapsed time is measured on the simulated clock. The step must spend at least 1000 ms on the
// gate, and the gate must end with both RTS and DTR raised.
TEST(SerialDevicesAtStartup, TheGateGetsRtsAndADtrPulse) {
    SimStation st;
    st.platform.serial().plug(6);
    WriteBig5(st.dir.path() / "Client.ini", "[Client]\nEnOpenDoor=1\nDoorCom=6\n");
    st->LoadSettings();
    const int64_t start = st.loop().monotonicMs();
    st->devices().OpenSerialDevices();
    EXPECT_GE(st.loop().monotonicMs() - start, 1000);
    auto& gate = *st.platform.serial().device(6);
    EXPECT_TRUE(gate.rts());
    EXPECT_TRUE(gate.dtr());
}

// IsICTPaper=0 changes the note validator line to 9600,E,7,1. Without that setting, in kEveryPort,
// COM 8 opens at 9600,E,8,1. Both frames must arrive in this order and be the only writes.
// mPaperCoinSeq must be false afterwards.
TEST(SerialDevicesAtStartup, TheFramedNoteValidatorGetsItsTwoStartFrames) {
    PortBench b("OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=0\n", {8});
    EXPECT_EQ(b.line(8).settings(), "9600,E,7,1");
    EXPECT_EQ(b.line(8).writes(), (std::vector<std::string>{HexToBytes("0208101F04000303"),
                                                            HexToBytes("0208110009000310")}));
    EXPECT_FALSE(b.cash().noteValidator().mPaperCoinSeq);
}

// The write handler records the simulated time of the write. Because at starts at -1, a missing
// write leaves at minus start negative, and the second check fails.
TEST(SerialDevicesAtStartup, TheIntegratedAcceptorGetsItsStartCommandASecondLater) {
    SimStation st;
    st.platform.serial().plug(14);
    WriteBig5(st.dir.path() / "Client.ini", "[Client]\nUseNewCoin=1\nNewCoinCom1=14\n");
    st->LoadSettings();
    int64_t at = -1;
    const int64_t start = st.loop().monotonicMs();
    st.platform.serial().device(14)->onWrite(
        [&](const std::string&) { at = st.loop().monotonicMs(); });
    st->devices().OpenSerialDevices();
    EXPECT_EQ(st.platform.serial().device(14)->written(), HexToBytes("AABFBFBF"));
    EXPECT_GE(at - start, 1000);
}

// CountPayCoinCom=10 shows Label60, while CountPayCoinCom1=0 leaves Label61 hidden. The EasyCard
// port on COM 27 sets the two locations to 3000 and 1000.
TEST(SerialDevicesAtStartup, LabelsAndValuesTheStepLeaves) {
    PortBench b("CountPayCoinCom=10\nCountPayCoinCom1=0\nEMCom=27\nQRCode_Com=28\nIPassCom=0\n",
                {10, 27, 28});
    auto& screen = b.station().screen();
    auto& st = b.station().state();
    EXPECT_TRUE(screen["Label60"].visible());
    EXPECT_FALSE(screen["Label61"].visible());
    EXPECT_EQ(st.gEMLocation1, 3000);
    EXPECT_EQ(st.gEMLocation2, 1000);
    // The serial is taken when the EasyCard port opens; the silent reader on COM27 then holds the
    // step for its 10-second time-out.
    EXPECT_EQ(st.gEMSerial, "00" + b.st.loop().now().plusSeconds(-10).format("mmss"));
    EXPECT_TRUE(screen["frm_Touch.Image3"].visible());
    EXPECT_FALSE(screen["frm_Touch.Command1"].visible());
    EXPECT_TRUE(screen["frm_Touch.Command5"].visible());
}

// The credit-card status shows only on a site with a terminal: "正常" when its port opened,
// "失敗" in red when it did not; the card button only with a working terminal.
TEST(SerialDevicesAtStartup, TheCreditCardStatusOnlyWhereATerminalIsSetUp) {
    // One site. The fields give the ini text, the COM lines plugged, whether Label95 and Label96
    // show, Label96's caption, and whether the card button shows.
    struct Case {
        const char* site;
        const char* ini;
        std::initializer_list<int> plugged;
        bool shown;
        const char* status;
        bool button;
    };
    // Without a terminal the labels stay hidden, and the caption stays "正常" because nothing
    // changes it.
    const Case cases[] = {
        {"no terminal", "CCCom=0\n", {}, false, "正常", false},
        {"a terminal", "CCCom=30\n", {30}, true, "正常", true},
        {"a terminal whose port will not open", "CCCom=30\n", {}, true, "失敗", false},
    };
    // Each case builds a new bench, so no label state carries over from the previous site.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        PortBench b(c.ini, c.plugged);
        auto& screen = b.station().screen();
        EXPECT_EQ(screen["Label95"].visible(), c.shown);
        EXPECT_EQ(screen["Label96"].visible(), c.shown);
        EXPECT_EQ(screen["Label96"].caption(), c.status);
        EXPECT_EQ(screen["frm_Touch.Command_CCC"].visible(), c.button);
    }
}

// COM 30 is set up but nothing is plugged. The card-button step is called directly, after hiding
// the button, so that its own failure path is what shows Label96 in red and keeps the button
// hidden.
TEST(SerialDevicesAtStartup, ACreditTerminalThatDoesNotOpenShowsFailure) {
    SimStation st;
    WriteBig5(st.dir.path() / "Client.ini", "[Client]\nCCCom=30\n");
    st->LoadSettings();
    st->screen()["frm_Touch.Command_CCC"].setVisible(false);
    st->devices().ShowCardButtonsAndOpenCreditTerminal();
    EXPECT_TRUE(st->screen()["Label96"].visible());
    EXPECT_EQ(st->screen()["Label96"].caption(), "失敗");
    EXPECT_EQ(st->screen()["Label96"].foreColor(), (Rgb{192, 0, 0}));
    EXPECT_FALSE(st->screen()["frm_Touch.Command_CCC"].visible());
}

// A BarCodeCom value other than 0 opens the scanner on that COM, here 3, which is the number the
// port reports.
TEST(SerialDevicesAtStartup, BarCodeScannerByItsTextSetting) {
    PortBench b("BarCodeCom=3\n", {3});
    EXPECT_TRUE(b.station().eInvoice().MSComm_BarCode().isOpen());
    EXPECT_EQ(b.station().eInvoice().MSComm_BarCode().commPort(), 3);
}

}  // namespace
}  // namespace ps::test
