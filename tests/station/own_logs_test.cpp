// The station's own logs on a disk that refuses them for a while (a folder stands where the day's
// file would go): every line the disk refused is kept and comes, in order, before any newer line
// of its file once the disk takes it again, also when nothing newer is written; the console says
// the log is written again only once its kept lines are out. Beyond the memory kept for them a
// line says how many were lost, and a money write-down is never among them.
#include "station/own_logs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/text_file.h"
#include "station/payment_logs.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::SimStation;

struct KeptLinesTest : ::testing::Test {
    SimStation st;
    fs::path errors, coins;  // the day's error log and coin log
    void SetUp() override {
        fs::create_directory(st.dir.path() / "PayLog");
        fs::create_directory(st.dir.path() / "Log");
        st.loop().setNow(DateTime{2021, 12, 4, 9, 5, 7, 0});
        errors = st.dir.path() / "Log" / "Err211204.LOG";
        coins = st.dir.path() / "PayLog" / "2021_12_4.Log";
    }
    // The disk refuses the file, and takes it again.
    static void refuse(const fs::path& file) { fs::create_directory(file); }
    static void take(const fs::path& file) { fs::remove(file); }
    std::vector<std::string> lines(const fs::path& file) {
        return ReadBig5Lines(file).value_or(std::vector<std::string>{});
    }
    int said(const std::string& part) {
        return static_cast<int>(
            std::count_if(st.platform.console().begin(), st.platform.console().end(),
                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

TEST_F(KeptLinesTest, LinesTheDiskRefusedComeBeforeTheNextLineInTheOrderTheyCame) {
    refuse(errors);
    refuse(coins);
    st->WrErrLog(-1, "Timer1_Timer", " first");
    st->logs().WrToLog("A1\t10元");
    st->WrErrLog(-1, "Timer1_Timer", " second");
    st->logs().WrToLog("A1\t50元");
    EXPECT_EQ(said("the error log cannot be written (Is a directory)"), 1);
    EXPECT_EQ(said("the payment log cannot be written (Is a directory)"), 1);

    take(errors);
    take(coins);
    st->WrErrLog(-1, "Timer1_Timer", " third");
    const std::vector<std::string> expected = {
        "09:05:07-1,Timer1_Timer first",
        "09:05:07-1,WrToLog payment log not written (Is a directory): 2021/12/4 09:05:07  A1\t10元",
        "09:05:07-1,Timer1_Timer second",
        "09:05:07-1,WrToLog payment log not written (Is a directory): 2021/12/4 09:05:07  A1\t50元",
        "09:05:07-1,Timer1_Timer third",
    };
    EXPECT_EQ(lines(errors), expected);
    EXPECT_EQ(said("the error log is written again"), 1);
    EXPECT_EQ(said("the payment log is written again"), 0) << "its kept lines are not out yet";

    st->logs().WrToLog("A1\t5元");
    EXPECT_EQ(lines(coins), (std::vector<std::string>{"2021/12/4 09:05:07  A1\t10元",
                                                      "2021/12/4 09:05:07  A1\t50元",
                                                      "2021/12/4 09:05:07  A1\t5元"}));
    EXPECT_EQ(said("the payment log is written again"), 1);
}

TEST_F(KeptLinesTest, KeptLinesComeWhenNothingNewerIsWritten) {
    const fs::path notes = st.dir.path() / "PayLog" / "Paper_2021_12_4.Log";
    refuse(errors);
    refuse(notes);
    st->WrErrLog(-1, "Timer1_Timer", " link down");
    st->logs().WrToPaperLog("A1\t100元");
    st.loop().advance(5000);
    EXPECT_EQ(said("is written again"), 0);

    take(errors);
    take(notes);
    st.loop().advance(1500);
    ASSERT_EQ(lines(errors).size(), 2u) << "the line and the payment log's line not written";
    EXPECT_EQ(lines(errors).front(), "09:05:07-1,Timer1_Timer link down");
    EXPECT_EQ(lines(notes), std::vector<std::string>{"2021/12/4 09:05:07  A1\t100元"});
    EXPECT_EQ(said("the error log is written again"), 1);
    EXPECT_EQ(said("the payment log is written again"), 1);
}

TEST_F(KeptLinesTest, BeyondTheMemoryForThemALineSaysHowManyWereLostAndNoWriteDownIsLost) {
    refuse(errors);
    const std::string big(64 * 1024, 'x');
    constexpr int kWritten = 24;
    for (int i = 0; i < kWritten; ++i)
        st->WrErrLog(-1, "Timer1_Timer", " " + std::to_string(i) + " " + big);
    st->WriteDown(-9, "Timer9_Timer hoppers", " change not paid: A1 asked 90 paid 0 short 90");
    EXPECT_EQ(said("the error log keeps no more lines in memory"), 1);

    take(errors);
    st.loop().advance(1500);
    const auto written = lines(errors);
    ASSERT_GE(written.size(), 3u);
    // The first lines as they came, then the count of the rest, then the write-down.
    size_t kept = 0;
    while (kept < written.size() &&
           written[kept].starts_with("09:05:07-1,Timer1_Timer " + std::to_string(kept) + " "))
        ++kept;
    ASSERT_GT(kept, 0u);
    ASSERT_EQ(written.size(), kept + 2);
    EXPECT_EQ(written[kept], "09:05:07-1,WrErrLog " + std::to_string(kWritten - kept) +
                                 " lines of this log lost here: the disk did not take them and "
                                 "the memory kept for them was full");
    EXPECT_EQ(written[kept + 1],
              "09:05:07-9,Timer9_Timer hoppers change not paid: A1 asked 90 paid 0 short 90");
}

// A day's error log grown past the bound of what is read back (a sparse file here) is read from its
// newest bytes by every look at it: a start finds the write-downs at its end.
TEST_F(KeptLinesTest, WriteDownsAtTheEndOfALogPastTheBoundAreFound) {
    const std::string line = "09:00:00-2,MSComm5_OnComm 3 reports [cover MSComm5 12.0a1b2c3d -]";
    test::WriteFileBytes(errors, "08:00:00-2,MSComm2_OnComm the oldest line\r\n");
    fs::resize_file(errors, kErrorLogLimit + 4096);
    const int fd = ::open(errors.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string tail = "\r\n" + line + "\r\n";
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
    const auto found = st->ownLogs().WriteDownsHolding({-2, -7}, "[cover ", {"211204"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], line.substr(line.find(',') + 1));
}

}  // namespace
}  // namespace ps
