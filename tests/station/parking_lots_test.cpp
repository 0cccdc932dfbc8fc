// The parking-lot list of ParkInfo.txt and its selector.
#include "station/parking_lots.h"

#include <gtest/gtest.h>

#include "core/text_file.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::SimStation;
using test::WriteBig5;

constexpr const char* kSpaces = "　　";  // two ideographic spaces

struct ParkingLotList : ::testing::Test {
    SimStation st;
    void load(const char* parkInfo) {
        WriteBig5(st.dir.path() / "Client.ini", "[Client]\nParkName=設定停車場\nStationID=S01\n");
        if (parkInfo) WriteBig5(st.dir.path() / "ParkInfo.txt", parkInfo);
        st->Form_Load();
    }
    Control& combo() { return st->screen()["Combo1"]; }
};

TEST_F(ParkingLotList, LinesBecomeEntriesAndTheFirstIsSelected) {
    load("P01-中山站?1\nP02-信義-東側?2\nA?B-北門\nP04-無問號\nP05?無減號\n\nP06-空行之後?3\n");
    const std::vector<std::string> entries = {
        std::string("中山站") + kSpaces + "P01",
        std::string("信義") + kSpaces + "P02",  // a second "-" ends the name
        std::string("北門") + kSpaces + "A?B",  // a "?" before the "-" stays in the id
    };
    EXPECT_EQ(combo().items(), entries);  // lines without both marks and after the empty line: none
    EXPECT_TRUE(combo().visible());
    EXPECT_EQ(combo().listIndex(), 0);
    EXPECT_EQ(st->settings().gParkName, "中山站");
    EXPECT_EQ(st->settings().gStationID, "P01");
    EXPECT_EQ(st->screen()["Lab_Title"].caption(), "中山站停車場 P01");
}

TEST_F(ParkingLotList, OperatorsSelectionReplacesNameAndIdButNotTheSettingsFile) {
    load("P01-中山站?1\nP02-信義?2\n");
    const std::string ini = test::ReadBig5(st.dir.path() / "Client.ini");
    combo().setListIndex(1);
    EXPECT_EQ(st->settings().gParkName, "信義");
    EXPECT_EQ(st->settings().gStationID, "P02");
    EXPECT_EQ(st->screen()["Lab_Title"].caption(), "信義停車場 P02");
    EXPECT_EQ(test::ReadBig5(st.dir.path() / "Client.ini"), ini);
}

TEST_F(ParkingLotList, WithoutTheFileTheSelectorStaysHidden) {
    load(nullptr);
    EXPECT_FALSE(combo().visible());
    EXPECT_TRUE(combo().items().empty());
    EXPECT_EQ(st->settings().gParkName, "設定停車場");
    EXPECT_EQ(st->settings().gStationID, "S01");
}

TEST_F(ParkingLotList, AFileWithoutLotsShowsAnEmptySelectorAndKeepsTheSettings) {
    load("沒有格式\n\n");
    EXPECT_TRUE(combo().visible());
    EXPECT_TRUE(combo().items().empty());
    EXPECT_EQ(st->settings().gParkName, "設定停車場");
    EXPECT_EQ(st->settings().gStationID, "S01");
}

TEST_F(ParkingLotList, ANameHoldingAnIdeographicSpaceShiftsTheParts) {
    load("P01-中山　站?1\n");
    // name "中山", then "站", "", "P01": the id field receives "" ... as the selector splits it.
    EXPECT_EQ(st->settings().gParkName, "中山");
    EXPECT_EQ(st->settings().gStationID, "");
    // An entry of fewer than three parts keeps the id and still sets the title.
    st->settings().gStationID = "S09";
    combo().addItem("單獨名稱");
    combo().setListIndex(1);
    EXPECT_EQ(st->settings().gParkName, "單獨名稱");
    EXPECT_EQ(st->settings().gStationID, "S09");
    EXPECT_EQ(st->screen()["Lab_Title"].caption(), "單獨名稱停車場 S09");
}

}  // namespace
}  // namespace ps
