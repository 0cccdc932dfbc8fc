// The settings screen's maintenance commands on the real platform: the receipt printer and the
// CF7000 coin changer each on a pseudo-terminal that the station opens through Platform.ini, the
// settings screen's window drawn off-screen so that the station sees it shown. The car park's
// address is one that no machine answers, so the test needs no port of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "cash/cash.h"
#include "core/conversions.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "printing/printing.h"
#include "settings/settings_screen.h"
#include "sim/cf7000_changer_sim.h"
#include "sim/pty/pty_device_line.h"
#include "station/command_tables.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/station_fixture.h"
#include "ui/view/settings_view.h"

namespace ps {
namespace {

using test::WaitFor;

// A line that keeps every byte the station wrote, whoever answers on it.
class RecordingLine : public sim::DeviceLine {
  public:
    explicit RecordingLine(sim::DeviceLine& inner) : inner_(inner) {
        inner_.onWrite([this](const std::string& b) {
            heard_ += b;
            if (fn_) fn_(b);
        });
    }
    void send(std::string bytes, int64_t delayMs = 0) override {
        inner_.send(std::move(bytes), delayMs);
    }
    void onWrite(std::function<void(const std::string&)> fn) override { fn_ = std::move(fn); }
    void after(int64_t ms, std::function<void()> fn) override { inner_.after(ms, std::move(fn)); }
    int64_t nowMs() const override { return inner_.nowMs(); }
    std::string heard() const { return BytesToHex(heard_); }
    void clear() { heard_.clear(); }

  private:
    sim::DeviceLine& inner_;
    std::function<void(const std::string&)> fn_;
    std::string heard_;
};

struct PtyStation {
    test::TempDir dir;
    sim::PtyDeviceLine printerPty, changerPty;
    RecordingLine printer{printerPty}, changer{changerPty};
    sim::Cf7000Changer changerSim{changer};
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Station> st;
    std::unique_ptr<SettingsView> view;

    PtyStation() {
        std::ofstream(dir.path() / "Platform.ini") << "[Ports]\nCOM5=" << printerPty.slavePath()
                                                   << "\nCOM6=" << changerPty.slavePath() << "\n";
        test::WriteBig5(dir.path() / "Client.ini",
                        "[Server]\nIP=192.0.2.1\n[Client]\nPrinterCom=5\nEnCF7000=1\n"
                        "CF7000Com=6\nEInvoiceCom=0\nMachineID=1\n");
        platform = MakeQtPlatform(dir.path());
        st = std::make_unique<Station>(*platform, dir.path());
        st->CreateWorkingFolders();
        st->LoadSettings();
        st->tables().BuildCF7000StopFrame();
        st->devices().OpenSerialDevices();
        view = std::make_unique<SettingsView>(st->settingsScreen(), st->screen());
    }
    SettingsScreen& screen() { return st->settingsScreen(); }
    void click(const std::string& button) { st->screen().click("frmIni." + button); }
    bool waitHeard(RecordingLine& line, const std::string& hex) {
        return WaitFor(platform->loop(),
                       [&] { return line.heard().find(hex) != std::string::npos; });
    }
};

TEST(SettingsMaintenanceOnPty, PrinterAndChangerCommands) {
    PtyStation s;
    ASSERT_TRUE(s.printerPty.ok() && s.changerPty.ok());
    ASSERT_TRUE(s.st->printing().MSComm2().isOpen());
    ASSERT_TRUE(s.st->cash().MSComm17().isOpen());
    for (int t = 0; t < 4; ++t) s.changerSim.setTube(t, 2);  // held one above: 3 each

    s.st->state().gInSettings = true;
    s.screen().Show();
    ASSERT_TRUE(s.screen().Visible());
    // The fill asked the changer for its tubes and waited for the answer.
    EXPECT_EQ(s.screen().ctl("Label6(1)").caption(), "3");
    EXPECT_EQ(s.screen().ctl("Label6(5)").caption(), "195");

    s.click("Command11");
    EXPECT_TRUE(s.waitHeard(s.printer, "1B56520D")) << s.printer.heard();

    // The refill: the accept frame; the changer's 00 50 opens it on the screen.
    s.changer.clear();
    s.click("Command15");
    EXPECT_TRUE(s.waitHeard(s.changer, "0C000E000F1D")) << s.changer.heard();
    ASSERT_TRUE(WaitFor(s.platform->loop(),
                        [&] { return s.screen().ctl("Label17").caption() == "已開啟"; }));
    EXPECT_EQ(s.screen().ctl("Command15").caption(), "結束補幣");

    s.changer.clear();
    s.click("Command16");
    EXPECT_TRUE(s.waitHeard(s.changer, "0D")) << s.changer.heard();

    s.click("Command21");
    EXPECT_EQ(s.screen().ctl("Label39").caption(), "vSta = -1");

    // Leaving during the refill stops the changer from the button and from the closing.
    s.changer.clear();
    s.click("Command2");
    EXPECT_TRUE(s.waitHeard(s.changer, "0C0000000F0F0C0000000F0F")) << s.changer.heard();
    EXPECT_FALSE(s.screen().Visible());
}

}  // namespace
}  // namespace ps
