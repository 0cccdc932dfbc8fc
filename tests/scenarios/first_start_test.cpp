// Story: the station is started for the first time in an empty program folder.
#include <gtest/gtest.h>

#include "core/text_file.h"
#include "scenarios/scenario.h"

namespace ps::test {
namespace {

TEST(FirstStartStory, StationComesUpInAnEmptyFolderAndKeepsRunning) {
    Scenario s;
    ASSERT_TRUE(s.start());

    // The working folders, the coin counters and a settings file the operator can edit.
    for (const char* folder :
         {"Flash", "ReSend", "Log", "PayLog", "EMLog", "EInv_Txt", "EInv_Err", "TWPay"}) {
        EXPECT_TRUE(std::filesystem::is_directory(s.file(folder))) << folder;
    }
    EXPECT_TRUE(std::filesystem::exists(s.file("Coin.dog")));
    const std::string ini = ReadBig5(s.file("Client.ini"));
    EXPECT_EQ(ini.rfind("[Server]\r\nIP=127.0.0.1\r\n[Client]\r\nParkName=澄朔岳停車場\r\n", 0),
              0u);
    EXPECT_EQ(s.caption("Label60"), "0");

    // An hour of idle running: nothing fails, nothing is lost.
    s.seconds(3600);
    EXPECT_TRUE(s.platform.loop().uncaught().empty());

    // A second start keeps everything the first one wrote.
    Scenario again;
    std::filesystem::copy(s.file("Client.ini"), again.file("Client.ini"));
    ASSERT_TRUE(again.start());
    EXPECT_EQ(ReadBig5(again.file("Client.ini")), ini);
}

}  // namespace
}  // namespace ps::test
