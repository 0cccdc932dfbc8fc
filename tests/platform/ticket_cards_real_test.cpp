// The ticket-card libraries on the real platform: loaded through the real loader from the names
// in [Libraries], or not fitted with one line saying why; and a whole ticket with the car park
// on 3515: the held ticket asked for once, a discount card reported and the fee asked again, and
// the acknowledgement's stamp on block 24 before the ticket is handed back.
//
// The test named DISABLED_ takes the car park's port 3515: ctest runs it in a network namespace
// of its own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/qt/qt_card_libraries.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace ps::test {
namespace {

TEST(TicketLibraries, NotFittedWithOneLineSayingWhy) {
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {{"", "not named (TicketReader680= in [Libraries] of Platform.ini)"},
                          {"no/such/lib680.so", "not loaded"},
                          {FAKE_D3K_LIB, "lacks E680_Open_ComPort"}};
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        auto reader =
            LoadTicketReaderLibrary(c.path, [&](const std::string& l) { lines.push_back(l); });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("not fitted"), std::string::npos);
        char buffer[1025] = {};
        EXPECT_NE(reader->E680_Request_CardSN(buffer), 1);
    }
    std::vector<std::string> lines;
    auto log = [&](const std::string& l) { lines.push_back(l); };
    EXPECT_EQ(LoadCardIntakeLibrary(FAKE_CRT_R1_LIB, log)->D3000_CommOpen(nullptr), 0);
    char com[] = "COM6";
    EXPECT_EQ(LoadDiscountCardReaderLibrary(FAKE_680API_LIB, log)->CommOpen(com), 0);
    EXPECT_EQ(lines.size(), 2u);
}

// A library runs inside the station: loaded only where root, the station's user or the program
// folder's owner put it, and every link to it theirs; another's is not fitted, said.
TEST(TicketLibraries, LoadedOnlyOnTheSitesWord) {
    namespace fs = std::filesystem;
    constexpr uid_t kOtherUser = 65534;
    constexpr uid_t kFolderOwner = 1000;
    struct Case {
        const char* name;
        uid_t owner;   // of the library
        bool viaLink;  // named through another user's link to its folder
        mode_t mode;
        bool folderOwners;  // the program folder is the library owner's
        const char* why;    // empty: loaded
    };
    const Case cases[] = {
        {"root's", 0, false, 0755, false, ""},
        {"the folder owner's", kFolderOwner, false, 0755, true, ""},
        {"another user's", kOtherUser, false, 0755, false, "a file of another user (uid 65534)"},
        {"root's every user may write", 0, false, 0777, false, "a file every user may write"},
        {"root's through another user's link", 0, true, 0755, false,
         "another user's symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        fs::create_directories(home.path() / "lib");
        const fs::path lib = home.path() / "lib" / "lib680api.so";
        fs::copy_file(FAKE_680API_LIB, lib);
        ASSERT_EQ(::chmod(lib.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(lib.c_str(), c.owner, c.owner), 0);
        if (c.folderOwners) {
            ASSERT_EQ(::chown(home.path().c_str(), c.owner, c.owner), 0);
        }
        fs::path named = lib;
        if (c.viaLink) {
            fs::create_symlink(home.path() / "lib", home.path() / "via");
            ASSERT_EQ(::lchown((home.path() / "via").c_str(), kOtherUser, kOtherUser), 0);
            named = home.path() / "via" / "lib680api.so";
        }
        std::vector<std::string> lines;
        auto reader = LoadTicketReaderLibrary(
            named, [&](const std::string& l) { lines.push_back(l); }, home.path());
        if (*c.why == '\0') {
            EXPECT_TRUE(lines.empty()) << lines[0];
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("not fitted"), std::string::npos) << lines[0];
    }
}

TEST(TicketCardsReal, DISABLED_ATicketWithADiscountCardStampedAndHandedBack) {
    TempDir dir;
    std::ofstream(dir.path() / "Platform.ini")
        << "[Libraries]\nTicketReader680=" << FAKE_680API_LIB << "\nCardIntake=" << FAKE_D3K_LIB
        << "\nMotorReader=" << FAKE_CRT_R1_LIB << "\n";
    std::ofstream(dir.path() / "TicketCard.key") << "A0A1A2A3A4A5\r\nB0B1B2B3B4B5\r\n";
    std::ofstream(dir.path() / "DiscountCard.key") << "112233445566\r\n";
    WriteBig5(dir.path() / "Client.ini",
              "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\n2244ID=0001\newtk3000Com=3\n"
              "680bCom=4\nC310com=6\n");
    auto platform = MakeQtPlatform(dir.path());
    EventLoop& loop = platform->loop();
    sim::CarParkServer server(*platform);
    ASSERT_TRUE(server.listen(3515));
    server.on("PayMoneyMifare", [](const auto&) {
        return std::vector<std::string>{"StartPay?T100?125?停車費?100?0?1?0?0?2026/01/01 06:00:00"};
    });
    server.on("PayMoney", [](const auto&) {
        return std::vector<std::string>{"StartPay?T100?125?停車費?70?0?1?3?0?2026/01/01 06:00:00"};
    });
    Station station(*platform, dir.path());
    station.Form_Load();

    ASSERT_TRUE(WaitFor(
        loop, [&] { return !server.messagesStartingWith("PayMoneyMifare").empty(); }, 10000));
    EXPECT_EQ(server.messagesStartingWith("PayMoneyMifare"),
              std::vector<std::string>{"PayMoneyMifare?1A2B3C4D?00012026010108300000000000000000-"
                                       "00112233445566778899AABBCCDDEEFF?1?OK"});
    ASSERT_TRUE(WaitFor(
        loop, [&] { return !server.messagesStartingWith("PayMoney?").empty(); }, 10000));
    const auto reports = server.messagesStartingWith("PayInfo3");
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("?3?0A1B2C3D?12345?"), std::string::npos) << reports[0];
    ASSERT_TRUE(WaitFor(loop, [&] { return station.screen()["Lab_NeedPay2"].caption() == "70"; }));

    server.send("RePayInfoMifare?0?15?ABCDEF0123456789ZZ?OK");
    void* cards = dlopen(FAKE_680API_LIB, RTLD_NOW | RTLD_NOLOAD);
    void* intake = dlopen(FAKE_D3K_LIB, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(cards && intake);
    auto block24 = reinterpret_cast<const char* (*)()>(dlsym(cards, "fake_block24"));
    auto moves = reinterpret_cast<const char* (*)()>(dlsym(intake, "fake_moves"));
    ASSERT_TRUE(WaitFor(loop, [&] { return std::string(moves()) == "eject "; }));
    EXPECT_STREQ(block24(), "000120260101083000000123456789ZZ");
    EXPECT_EQ(server.messagesStartingWith("PayMoneyMifare").size(), 1u);
    dlclose(cards);
    dlclose(intake);
}

}  // namespace
}  // namespace ps::test
