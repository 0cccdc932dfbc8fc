// Platform.ini: ports and folders that Linux needs in place of the Windows fixed places.
#include "platform/platform_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/station_fixture.h"

namespace ps {
namespace {

TEST(PlatformConfig, DefaultsLiveBelowTheProgramFolder) {
    test::TempDir dir;
    const auto cfg = PlatformConfig::load(dir.path());
    EXPECT_EQ(cfg.devicePathForPort(1), "/dev/ttyS0");
    EXPECT_EQ(cfg.devicePathForPort(12), "/dev/ttyS11");
    EXPECT_EQ(cfg.recordingFolder(), dir.path() / "PayVideo" / "Video");
    EXPECT_EQ(cfg.folder("PayRecorder", "StartSR.vbs"), dir.path() / "StartSR.vbs");
}

TEST(PlatformConfig, PortsAndPathsFromTheFile) {
    test::TempDir dir;
    std::ofstream(dir.path() / "Platform.ini")
        << "; demo\n[Ports]\ncom3 = /dev/ttyUSB0\nCOMx=/dev/null\n"
           "[PATHS]\nPayVideo=/srv/video\nPayRecorder=bin/rec\n";
    const auto cfg = PlatformConfig::load(dir.path());
    EXPECT_EQ(cfg.devicePathForPort(3), "/dev/ttyUSB0");
    EXPECT_EQ(cfg.devicePathForPort(4), "/dev/ttyS3");
    // The recording and its stop marker are always in the same folder.
    EXPECT_EQ(cfg.recordingFolder(), std::filesystem::path("/srv/video/Video"));
    EXPECT_EQ(cfg.folder("PayRecorder", "StartSR.vbs"), dir.path() / "bin/rec");
}

// A port number too long for the station's numbers names no port and stops nothing (it once
// ended the start-up).
TEST(PlatformConfig, APortNumberTooLongIsNoPort) {
    test::TempDir dir;
    std::ofstream(dir.path() / "Platform.ini")
        << "[Ports]\nCOM999999999999999993=/dev/ttyUSB0\nCOM-1=/dev/x\nCOM+2=/dev/y\nCOM5=/dev/z\n";
    const auto cfg = PlatformConfig::load(dir.path());
    EXPECT_EQ(cfg.devicePathForPort(5), "/dev/z");
    EXPECT_EQ(cfg.devicePathForPort(2), "/dev/ttyS1");
    EXPECT_EQ(cfg.devicePathForPort(-1), "/dev/ttyS-2");
}

TEST(PlatformConfig, LibrariesAndAnyKeyByName) {
    test::TempDir dir;
    std::ofstream(dir.path() / "Platform.ini")
        << "[Libraries]\nIPassAuthTool = /opt/ipass/auth\nPaymentManager=\n[Other]\nKey=v\n";
    const auto cfg = PlatformConfig::load(dir.path());
    EXPECT_EQ(cfg.library("ipassauthtool"), "/opt/ipass/auth");
    // Named but empty is the same as not named: nothing is fitted.
    EXPECT_EQ(cfg.library("PaymentManager"), "");
    EXPECT_EQ(cfg.library("Ez2000"), "");
    EXPECT_EQ(cfg.value("OTHER", "key"), "v");
    EXPECT_EQ(cfg.value("Libraries", "Key"), "");
}

TEST(PlatformConfig, PrintersInFileOrderAsWritten) {
    test::TempDir dir;
    std::ofstream(dir.path() / "Platform.ini")
        << "[Printers]\nProwill 32xx Series = pdf:out\nEpson AL-2600=lp0\n[Libraries]\n"
           "Ez2000=/opt/ez/libez.so\n";
    const auto cfg = PlatformConfig::load(dir.path());
    const std::vector<std::pair<std::string, std::string>> printers{
        {"Prowill 32xx Series", "pdf:out"}, {"Epson AL-2600", "lp0"}};
    EXPECT_EQ(cfg.printers(), printers);
    EXPECT_EQ(cfg.library("EZ2000"), "/opt/ez/libez.so");
}

}  // namespace
}  // namespace ps
