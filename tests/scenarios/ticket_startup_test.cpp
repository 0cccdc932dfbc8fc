// The ticket-card devices at start-up: the card intake module, the contactless ticket reader with
// the site's two keys, the slot lines, and the discount-card reader left in its idle intake mode.
// A library that is missing leaves its device not fitted, and the station starts all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ipass/ipass.h"
#include "server/server_link.h"
#include "support/ticket_site.h"

namespace ps::test {
namespace {

constexpr Rgb kGreen{0, 255, 0}, kRed{255, 0, 0}, kGrey{128, 128, 128};

TEST(TicketStartup, TheCardIntakeModule) {
    struct Case {
        const char* ini;
        int32_t handle;  // what the module's open gives
        const char* port;
        bool opened;
    };
    const Case cases[] = {
        {"ewtk3000Com=3\n", 7, "com3", true},
        {"ewtk3000Com=3\n", 0, "com3", false},
        {"ewtk3000Com=30\n", 7, "", true},  // no name above 29: the open decides all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        TicketSite t(c.ini);
        t.s.platform.setDisplay(true);
        t.intake.setOpenHandle(c.handle);
        ASSERT_TRUE(t.start());
        EXPECT_EQ(t.intake.opens(), std::vector<std::string>{c.port});
        EXPECT_EQ(t.st().gD3000Handle, c.handle);
        EXPECT_EQ(t.s.screen()["Label3000"].backColor(), c.opened ? kGreen : kRed);
        EXPECT_EQ(t.tickets().Timer20().enabled(), c.opened);
        const auto& boxes = t.s.platform.messageBoxes();
        EXPECT_EQ(boxes.size(), c.opened ? 0u : 1u);
        if (!c.opened) {
            EXPECT_EQ(boxes[0], "錯誤\nEWTK-3000吸入式模組 開啟錯誤!\r\n請檢查硬體設備或參數!");
        }
    }
    // None configured: the lamp is hidden and eject and capture fall back to the slot.
    TicketSite none("");
    ASSERT_TRUE(none.start());
    EXPECT_TRUE(none.intake.opens().empty());
    EXPECT_FALSE(none.s.screen()["Label3000"].visible());
    EXPECT_EQ(none.st().gD3000Handle, 0);
}

TEST(TicketStartup, TheTicketReaderAndItsKeys) {
    struct Case {
        const char* ini;
        bool keyFiles;
        int32_t key0, key1;
        std::vector<std::string> calls;
        Rgb lamp;
    };
    const std::vector<std::string> loads = {"E680_loadkey_by_string 0", "E680_loadkey_by_string 1"};
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), loads.begin(), loads.end());
        return first;
    };
    const Case cases[] = {
        {"680bCom=4\n", true, 1, 1, with({"E680_Open_ComPort 4"}), kGreen},
        {"680bCom=21\n", true, 1, 1, loads, kGreen},  // no port above 20, both loads still made
        {"680bCom=4\n", true, 0, 1, with({"E680_Open_ComPort 4"}), kGrey},
        {"680bCom=4\n", false, 1, 1, {"E680_Open_ComPort 4"}, kGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + (c.keyFiles ? "" : " without key files"));
        TicketSite t(c.ini, c.keyFiles);
        t.reader.setKeyResult(0, c.key0);
        t.reader.setKeyResult(1, c.key1);
        ASSERT_TRUE(t.start());
        EXPECT_EQ(t.reader.calls(), c.calls);
        EXPECT_EQ(t.s.screen()["Label680b"].backColor(), c.lamp);
        EXPECT_TRUE(t.tickets().Timer_680B().enabled());
        if (c.keyFiles) {
            // Each key left-aligned in its text of 1024 characters.
            ASSERT_EQ(t.reader.keys().size(), 2u);
            EXPECT_EQ(t.reader.keys()[1], "B0B1B2B3B4B5" + std::string(1012, ' '));
        } else {
            // Said once, and no key anywhere in the logs.
            const std::string log = t.errorLog();
            EXPECT_NE(log.find("TicketCard.key missing"), std::string::npos) << log;
            EXPECT_EQ(log.find("A0A1A2"), std::string::npos);
        }
    }
    TicketSite none("");
    ASSERT_TRUE(none.start());
    EXPECT_TRUE(none.reader.calls().empty());
    EXPECT_FALSE(none.s.screen()["Label680b"].visible());
    EXPECT_FALSE(none.tickets().Timer_680B().enabled());
}

TEST(TicketStartup, TheDiscountCardReader) {
    {
        TicketSite t("C310com=6\n");
        ASSERT_TRUE(t.start());
        EXPECT_EQ(t.tickets().mC310Handle, sim::DiscountCardReaderSim::kHandle);
        EXPECT_EQ(t.s.caption("Label67"), "正常");
        // Closed into its idle intake mode: any card out, intake allowed, stop position 30.
        EXPECT_EQ(t.discount.calls(),
                  (std::vector<std::string>{"CommOpen COM6", "CRT286_GetStatus", "CRT286_Eject",
                                            "CRT310_CardSetting 33 31", "CRT310_CardPosition 30"}));
    }
    {
        TicketSite t("C310com=6\n");
        t.discount.setStatusResult(1);
        ASSERT_TRUE(t.start());
        EXPECT_EQ(t.s.caption("Label67"), "失敗");
        EXPECT_EQ(t.s.screen()["Label67"].foreColor(), (Rgb{192, 0, 0}));
        EXPECT_EQ(t.tickets().mC310Handle, sim::DiscountCardReaderSim::kHandle);
        EXPECT_EQ(t.discount.calls().size(), 2u);  // not put into idle mode
    }
    {
        TicketSite t("");
        ASSERT_TRUE(t.start());
        EXPECT_FALSE(t.s.screen()["Label66"].visible());
        EXPECT_TRUE(t.discount.calls().empty());
    }
}

TEST(TicketStartup, LibrariesThatAreNotThereLeaveTheirDevicesNotFitted) {
    Scenario s(
        "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\newtk3000Com=3\n680bCom=4\n"
        "C310com=6\n");
    ASSERT_TRUE(s.start());
    EXPECT_EQ(s.station().state().gD3000Handle, 0);
    EXPECT_EQ(s.screen()["Label3000"].backColor(), kRed);
    EXPECT_EQ(s.screen()["Label680b"].backColor(), kGrey);
    EXPECT_EQ(s.caption("Label67"), "失敗");
    EXPECT_EQ(s.station().tickets().mC310Handle, 0);
    // The station runs on: the server link is up and the housekeeping ticks.
    s.seconds(3);
    EXPECT_EQ(s.station().server().Winsock1().state(), kSockConnected);
}

TEST(TicketStartup, TheSlotLinesAndTheLedSign) {
    {
        TicketSite t("MF_Coin_M1=8\nCarLED_Com=9\n");
        SimSerialDevice& slot = t.s.device(8);
        SimSerialDevice& led = t.s.device(9);
        ASSERT_TRUE(t.start());
        EXPECT_TRUE(slot.isOpen());
        EXPECT_EQ(slot.settings(), "9600,N,8,1");
        EXPECT_TRUE(led.isOpen());
        EXPECT_TRUE(t.s.screen()["Lab_CM"].visible());
        EXPECT_TRUE(t.s.screen()["Lab_MCoin_Sensor"].visible());
        EXPECT_TRUE(t.tickets().Timer_CheckM1().enabled());
        EXPECT_FALSE(slot.dtr());
        // One pulse of 1.5 s.
        ASSERT_FALSE(slot.rtsHistory().empty());
        EXPECT_TRUE(slot.rtsHistory().front().second);
        t.s.seconds(2);
        EXPECT_FALSE(slot.rts());
    }
    {
        // Configured but the port cannot be opened: no lamps, no watch, no pulse.
        TicketSite t("MF_Coin_M1=8\n");
        t.s.device(8).setFailOpen(true);
        ASSERT_TRUE(t.start());
        EXPECT_FALSE(t.s.screen()["Lab_CM"].visible());
        EXPECT_FALSE(t.tickets().Timer_CheckM1().enabled());
        EXPECT_TRUE(t.s.device(8).rtsHistory().empty());
    }
}

TEST(TicketStartup, TheChangeDeviceLabelsFollowThePortsThatOpened) {
    {
        // Only the coin changer: its labels show although the 10-dollar hopper is not there.
        TicketSite t("EnCF7000=1\nCF7000Com=4\n");
        t.s.device(4);
        ASSERT_TRUE(t.start());
        EXPECT_TRUE(t.s.screen()["Label35"].visible());
        EXPECT_TRUE(t.s.screen()["Label36"].visible());
        EXPECT_FALSE(t.s.screen()["Label68"].visible());
        EXPECT_FALSE(t.s.screen()["Label69"].visible());
    }
    {
        // Nothing fitted, no iPass reader among it: its labels hidden and no sign-on started;
        // an authentication code left from before is removed all the same, read-only or not.
        TicketSite t("");
        const std::filesystem::path authCod = t.s.file("Auth.cod");
        std::ofstream(authCod) << "1234\r\n";
        std::filesystem::permissions(authCod, std::filesystem::perms::owner_read);
        ASSERT_TRUE(t.start());
        EXPECT_FALSE(t.s.screen()["Label35"].visible());
        EXPECT_FALSE(t.s.screen()["Label80"].visible());
        EXPECT_FALSE(t.s.screen()["Label81"].visible());
        EXPECT_FALSE(t.s.screen()["Label76"].visible());
        EXPECT_FALSE(t.s.screen()["Label77"].visible());
        EXPECT_FALSE(t.s.station().ipass().Timer17().enabled());
        EXPECT_FALSE(std::filesystem::exists(authCod));
    }
}

// The reader's keep-alive asks for a card once a minute while the slot's port is open (and its
// carrier-detect line off), and shows the serial only in debug mode.
TEST(TicketStartup, TheReaderKeepAliveNeedsTheSlotPort) {
    for (const bool slot : {true, false}) {
        SCOPED_TRACE(slot ? "slot port" : "no slot port");
        TicketSite t(slot ? "680bCom=4\nMF_Coin_M1=8\n" : "680bCom=4\n");
        t.s.device(8);
        ASSERT_TRUE(t.start());
        EXPECT_FALSE(t.tickets().Timer30().enabled());  // no automatic search configured
        t.reader.hold(sim::MakeTicket("5E6F7A8B", "0001"));
        t.s.seconds(61);
        EXPECT_EQ(t.reader.requests(), slot ? 1 : 0);
        EXPECT_EQ(t.s.caption("Label25"), slot ? "5E6F7A8B" : "");
    }
}

}  // namespace
}  // namespace ps::test
