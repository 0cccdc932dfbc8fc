// The station's first start and the start-up rules of the core, on the simulated platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cash/cash.h"
#include "core/error_log.h"
#include "core/settings_table.h"
#include "core/text_file.h"
#include "platform/instance_lock.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

using test::ReadBig5;
using test::SimStation;
using test::WriteBig5;

TEST(FirstStart, EmptyFolderGetsFoldersCoinCountersAndACompleteClientIni) {
    SimStation st;
    ASSERT_TRUE(st->Form_Initialize());
    st->Form_Load();

    for (const char* folder :
         {"Flash", "ReSend", "Log", "PayLog", "EMLog", "EInv_Txt", "EInv_Err", "TWPay"}) {
        EXPECT_TRUE(std::filesystem::is_directory(st.dir.path() / folder)) << folder;
    }
    ASSERT_TRUE(std::filesystem::exists(st.dir.path() / "Coin.dog"));
    EXPECT_EQ(std::filesystem::file_size(st.dir.path() / "Coin.dog"), 0u);
    for (const char* label : {"Label60", "Label61", "Label62"})
        EXPECT_EQ(st->screen()[label].caption(), "0");

    // Every key once, [Server] first, [Client] in table order, [Printer] last.
    const auto lines = ReadBig5Lines(st.dir.path() / "Client.ini").value();
    std::vector<std::string> expected;
    std::string_view section;
    for (const auto& row : SettingsTable()) {
        const bool printer = row.section == "Printer";
        if (printer) continue;
        if (row.section != section) {
            expected.push_back("[" + std::string(row.section) + "]");
            section = row.section;
        }
        expected.push_back(std::string(row.key) + "=" + std::string(row.defaultValue));
    }
    expected.push_back("[Printer]");
    expected.push_back("NormalPrinterName=");
    expected.push_back("UseNormalPrinter=0");
    EXPECT_EQ(lines, expected);

    const auto& s = st->settings();
    EXPECT_EQ(s.gServerIP, "127.0.0.1");
    EXPECT_EQ(s.gMachineID, 1);
    EXPECT_EQ(s.gCoinTime, 30);
    EXPECT_EQ(s.gParkName, "澄朔岳停車場");
    EXPECT_EQ(s.gIPassParaStr, "24410600060000000000000000");
    EXPECT_FLOAT_EQ(s.gIPassDisCount, 1.0f);
    EXPECT_TRUE(s.gIsICTPaper);
    EXPECT_EQ(st->state().gIniPath, (st.dir.path() / "Client.ini").string());
    EXPECT_TRUE(st->state().mFlashShortPath.empty());  // Flash did not exist when it was looked up
    EXPECT_EQ(st->state().gPayVideoCleanDate, (DateTime{2015, 1, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(st->screen()["Frame1"].visible());
    EXPECT_EQ(st->screen()["Frame1"].top(), 960);
}

TEST(FirstStart, SecondStationOnTheSameFolderIsRefused) {
    SimStation first;
    ASSERT_TRUE(first->Form_Initialize());
    SimPlatform platform;
    platform.setDisplay(true);
    Station second(platform, first.dir.path());
    EXPECT_FALSE(second.Form_Initialize());
    const std::string text =
        "系統已啟動..或是在背景執行中\r\n如要重新啟動程式..請先使用 工作管理員 關閉 Morlune.exe "
        "程式!!";
    ASSERT_EQ(platform.console().size(), 1u);
    EXPECT_EQ(platform.console()[0], text);
    ASSERT_EQ(platform.messageBoxes().size(), 1u);
    EXPECT_EQ(platform.messageBoxes()[0], "系統訊息\n" + text);

    // Without a display only the console hears of it.
    SimPlatform headless;
    Station third(headless, first.dir.path());
    EXPECT_FALSE(third.Form_Initialize());
    EXPECT_TRUE(headless.messageBoxes().empty());
}

// A site's program folder as a kiosk PC's operator may meet it. Only a lock held by a running
// station refuses the start; otherwise the start-up runs to its last step, the site's Client.ini
// stays byte for byte as it was, and what the station could not read or write is said once.
TEST(FirstStart, ASiteFolderItCannotFullyUseStartsAndSaysSoOnce) {
    const std::string site =
        "[Server]\r\nIP=10.9.9.9\r\n[Client]\r\nMachineID=7\r\nParkName=SiteD\r\n";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& home)> prepare;
        const char* said;  // the one line's words; empty: nothing to say
        bool starts;
        const char* serverIp;
        int machineId;
        bool firstStart = false;  // no Log folder yet: the start-up makes it
    };
    const auto ini = [](const std::filesystem::path& home) { return home / "Client.ini"; };
    const Case cases[] = {
        // A read that fails underneath: the file is there, it is not "no file".
        {"unreadable Client.ini",
         [&](const std::filesystem::path& home) {
             std::filesystem::create_symlink("/proc/self/mem", ini(home));
         },
         "Client.ini cannot be read", true, "127.0.0.1", 1},
        {"read-only Client.ini",
         [&](const std::filesystem::path& home) {
             test::WriteFileBytes(ini(home), site);
             std::filesystem::permissions(ini(home), std::filesystem::perms(0444));
         },
         "Client.ini cannot be written", true, "10.9.9.9", 7},
        {"Client.ini cut in mid-line",
         [&](const std::filesystem::path& home) {
             test::WriteFileBytes(ini(home), site + "CoinTi");
         },
         "Client.ini line 6 cannot be read", true, "10.9.9.9", 7},
        {"Client.ini of binary junk",
         [&](const std::filesystem::path& home) {
             test::WriteFileBytes(ini(home),
                                  std::string("\x89PNG\r\n\x1a\n\0\0\x13\xFE[x]=\x7F", 17));
         },
         "Client.ini line 1 and 2 more cannot be read", true, "127.0.0.1", 1},
        // A lock file the station may open only for reading (root may write any file: here a
        // folder stands in its place).
        {"lock file another user left",
         [&](const std::filesystem::path& home) {
             test::WriteFileBytes(ini(home), site);
             std::filesystem::create_directory(home / ".paystation.lock");
         },
         ".paystation.lock cannot be written", true, "10.9.9.9", 7},
        // Said before the folders are made: it reaches the error log once the folder is there.
        {"lock file another user left, at a first start",
         [&](const std::filesystem::path& home) {
             test::WriteFileBytes(ini(home), site);
             std::filesystem::create_directory(home / ".paystation.lock");
         },
         ".paystation.lock cannot be written", true, "10.9.9.9", 7, true},
        {"lock held by a running station",
         [&](const std::filesystem::path& home) { test::WriteFileBytes(ini(home), site); }, "",
         false, "", 0},
    };
    for (const Case& c : cases) {
        SimStation st;
        const auto home = st.dir.path();
        if (!c.firstStart) std::filesystem::create_directory(home / "Log");
        c.prepare(home);
        const bool link = std::filesystem::is_symlink(ini(home));
        const std::string before = link ? std::string() : ReadFileBytes(ini(home)).value();
        std::optional<InstanceLock> running;
        if (!c.starts) running.emplace(home);

        ASSERT_EQ(st->Form_Initialize(), c.starts) << c.name;
        if (c.starts) st->Form_Load();

        if (link) {
            EXPECT_EQ(std::filesystem::read_symlink(ini(home)), "/proc/self/mem") << c.name;
        } else if (std::string_view(c.name).find("Client.ini") != std::string_view::npos) {
            EXPECT_EQ(ReadFileBytes(ini(home)).value(), before) << c.name;
        } else {
            // A site's file the station may read and write still gains the keys it lacks.
            EXPECT_TRUE(ReadFileBytes(ini(home)).value().starts_with(before)) << c.name;
        }
        const auto saying = [&](const std::vector<std::string>& lines) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return *c.said && l.find(c.said) != std::string::npos;
            });
        };
        EXPECT_EQ(saying(st.platform.console()), *c.said ? 1 : 0) << c.name;
        const auto log =
            ReadBig5Lines(ErrorLogPath(home, st.loop().now())).value_or(std::vector<std::string>{});
        EXPECT_EQ(saying(log), *c.said ? 1 : 0) << c.name;
        if (!c.starts) {
            ASSERT_EQ(st.platform.console().size(), 1u) << c.name;
            EXPECT_TRUE(st.platform.console()[0].starts_with("系統已啟動")) << c.name;
            continue;
        }
        // The last step of the start-up ran.
        EXPECT_TRUE(st->ui().Timer3().enabled()) << c.name;
        EXPECT_EQ(st->settings().gServerIP, c.serverIp) << c.name;
        EXPECT_EQ(st->settings().gMachineID, c.machineId) << c.name;
        EXPECT_EQ(st->settings().gCoinTime, 30) << c.name;  // a key the file lacks: its default
    }
}

// A first start that has a line for the error log before the working folders are made (a
// discount-card key file with no key in it, read first thing): the Log folder is made before
// that line, which goes into the error log; the console never says the log cannot be written.
TEST(FirstStart, TheErrorLogsFolderIsMadeBeforeItsFirstLine) {
    SimStation st;
    const auto home = st.dir.path();
    test::WriteFileBytes(home / "DiscountCard.key", "no key\r\n");
    ASSERT_TRUE(st->Form_Initialize());
    st->Form_Load();
    for (const auto& line : st.platform.console())
        EXPECT_EQ(line.find("error log"), std::string::npos) << line;
    const auto log =
        ReadBig5Lines(ErrorLogPath(home, st.loop().now())).value_or(std::vector<std::string>{});
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("DiscountCard.key holds no key") != std::string::npos;
                            }),
              1);
}

// A site that fits more than one payout device is told at start, once, on the console and in the
// error log, which ones, and which of them pays the change: beside the CF7000 changer the
// hoppers, handed the change first, pay none of it.
TEST(FirstStart, TwoPayoutDevicesAreSaidOnceWithTheOneThatPays) {
    struct Case {
        const char* name;
        const char* client;
        const char* said;  // empty: nothing said
    };
    const Case cases[] = {
        {"hoppers and CF7000", "OpenPayCoin=1\r\nPayCoinCom=7\r\nEnCF7000=1\r\nCF7000Com=17\r\n",
         "payout devices fitted: the change hoppers, the CF7000 coin changer; the change goes to "
         "the change hoppers, which pay nothing beside the CF7000 coin changer: no change is paid"},
        {"CF7000 and NRI", "EnCF7000=1\r\nCF7000Com=17\r\nEnNRI=1\r\n",
         "payout devices fitted: the CF7000 coin changer, the NRI coin machine; the change is paid "
         "by the CF7000 coin changer, the others are handed none"},
        {"hoppers alone", "OpenPayCoin=1\r\nPayCoinCom=7\r\nOpenPayCoin5=1\r\nPayCoinCom5=16\r\n",
         ""},
    };
    for (const Case& c : cases) {
        SimStation st;
        const auto home = st.dir.path();
        test::WriteFileBytes(home / "Client.ini",
                             std::string("[Server]\r\nIP=127.0.0.1\r\n[Client]\r\n") + c.client);
        ASSERT_TRUE(st->Form_Initialize()) << c.name;
        st->Form_Load();
        st.loop().advance(30000);
        const auto count = [](const std::vector<std::string>& lines) {
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find("payout devices fitted") != std::string::npos;
            });
        };
        const auto has = [&](const std::vector<std::string>& lines) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                return *c.said && l.find(c.said) != std::string::npos;
            });
        };
        const auto log =
            ReadBig5Lines(ErrorLogPath(home, st.loop().now())).value_or(std::vector<std::string>{});
        EXPECT_EQ(count(st.platform.console()), *c.said ? 1 : 0) << c.name;
        EXPECT_EQ(count(log), *c.said ? 1 : 0) << c.name;
        EXPECT_EQ(has(st.platform.console()), *c.said != 0) << c.name;
        EXPECT_EQ(has(log), *c.said != 0) << c.name;
    }
}

struct SettingCase {
    const char* stored;  // Client.ini lines
    std::function<void(const Settings&)> check;
};

TEST(SettingsLoad, StoredValuesAndTheirEdgeCases) {
    const std::vector<SettingCase> cases = {
        {"[Client]\nCoinTime=\n", [](const Settings& s) { EXPECT_EQ(s.gCoinTime, 0); }},
        {"[Client]\nSHOWTIME=15\n", [](const Settings& s) { EXPECT_EQ(s.gShowTime, 15); }},
        {"[Client]\nshowtime=40000\n", [](const Settings& s) { EXPECT_EQ(s.gShowTime, 0); }},
        {"[Client]\nIPassDisCount=0.5\n",
         [](const Settings& s) { EXPECT_FLOAT_EQ(s.gIPassDisCount, 0.75f); }},
        {"[Client]\nIPassDisCount=abc\n",
         [](const Settings& s) { EXPECT_FLOAT_EQ(s.gIPassDisCount, 0.75f); }},
        {"[Client]\nIPassDisCount=1.2\n",
         [](const Settings& s) { EXPECT_FLOAT_EQ(s.gIPassDisCount, 1.2f); }},
        {"[Client]\nIsICTPaper=-1\n", [](const Settings& s) { EXPECT_TRUE(s.gIsICTPaper); }},
        {"[Client]\nIsICTPaper=False\n", [](const Settings& s) { EXPECT_FALSE(s.gIsICTPaper); }},
        {"[Client]\nSockPort2=35x\n", [](const Settings& s) { EXPECT_EQ(s.gSockPort2, "35x"); }},
        {"[Client]\nIPassPara0=99\nIPassPara5=1234\n",
         [](const Settings& s) {
             EXPECT_EQ(s.gIPassParaStr,
                       "9941060006000012340000000"
                       "0");
         }},
    };
    for (const auto& c : cases) {
        SimStation st;
        WriteBig5(st.dir.path() / "Client.ini", c.stored);
        st->LoadSettings();
        c.check(st->settings());
    }
}

TEST(SettingsLoad, MachineIdStoredAsErrorIsReplacedByTheDefault) {
    SimStation st;
    WriteBig5(st.dir.path() / "Client.ini", "[Client]\nMachineID=ERROR\n");
    st->LoadSettings();
    EXPECT_EQ(st->settings().gMachineID, 1);
    EXPECT_EQ(st->ini().ReadIni("Client", "MachineID"), "1");
}

TEST(SettingsLoad, NoteChannelMaskFollowsTheChannelFlags) {
    SimStation st;
    WriteBig5(st.dir.path() / "Client.ini",
              "[Client]\nCUN_Param1=0\nCUN_Param3=1\nCUN_Param5=True\n");
    st->LoadSettings();
    EXPECT_EQ(st->cash().billChannelMask(), 4 + 16);
}

TEST(CoinCounters, FirstLineOfCoinDogFillsTheThreeCounters) {
    struct Case {
        std::string file;
        std::vector<std::string> want;  // Label60..62
    };
    const std::vector<Case> cases = {
        {"12?0?5\r\n", {"12", "0", "5"}},     {"12?3\r\n", {"12", "3", ""}},
        {"a?b?c\r\n", {"0", "0", "0"}},       {"5?1?2\r\n9?9?9\r\n", {"5", "1", "2"}},
        {"007?2.5?x\r\n", {"7", "2.5", "0"}}, {"", {"0", "0", "0"}},
    };
    for (const auto& c : cases) {
        test::SimStation st;
        std::ofstream(st.dir.path() / "Coin.dog", std::ios::binary) << c.file;
        st->LoadCoinCounters();
        EXPECT_EQ(st->screen()["Label60"].caption(), c.want[0]) << c.file;
        EXPECT_EQ(st->screen()["Label61"].caption(), c.want[1]) << c.file;
        EXPECT_EQ(st->screen()["Label62"].caption(), c.want[2]) << c.file;
    }
}

}  // namespace
}  // namespace ps
