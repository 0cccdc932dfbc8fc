// The daily payment logs: file names by writer and date, line format, Big5 with CR LF, and a
// line that cannot be written reported instead of lost.
#include "station/payment_logs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/text_file.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::ReadBig5;
using test::SimStation;

std::string RawBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct PaymentLogsTest : ::testing::Test {
    SimStation st;
    void SetUp() override {
        std::filesystem::create_directory(st.dir.path() / "PayLog");
        std::filesystem::create_directory(st.dir.path() / "Log");
        st.loop().setNow(DateTime{2021, 12, 4, 9, 5, 7, 0});
    }
    std::string log(const std::string& name) { return ReadBig5(st.dir.path() / "PayLog" / name); }
};

TEST_F(PaymentLogsTest, EachWriterHasItsDailyFileAndLine) {
    PaymentLogs& logs = st->logs();
    logs.WrToLog("A123\t10元");
    logs.WrToLog_Member("A123\t10元");
    logs.WrToPaperLog("A123\t100元");
    logs.WrToPaperLog_Member("A123\t500元");
    logs.WrToCCCLog("要求交易", "A123", "150");

    struct Row {
        const char* file;
        const char* content;
    };
    const Row rows[] = {
        {"2021_12_4.Log", "2021/12/4 09:05:07  A123\t10元\r\n"},
        {"Mem_Coin_2021_12_4.Log", "2021/12/4 09:05:07  A123\t10元\r\n"},
        {"Paper_2021_12_4.Log", "2021/12/4 09:05:07  A123\t100元\r\n"},
        {"Mem_Paper_2021_12_4.Log", "2021/12/4 09:05:07  A123\t500元\r\n"},
        {"CCC_2021_12_4.Log", "2021/12/4 09:05:07  要求交易   A123   150\r\n"},
    };
    for (const auto& r : rows) EXPECT_EQ(log(r.file), r.content) << r.file;
    // Five files and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(st.dir.path() / "PayLog"),
                            std::filesystem::directory_iterator()),
              5);
}

TEST_F(PaymentLogsTest, LinesAreBig5WithCrLfAndAppended) {
    st->logs().WrToLog("A123\t10元");
    st.loop().advance(2000);
    st->logs().WrToLog("A123\t50元");
    // 元 is A4B8 in Big5.
    EXPECT_EQ(RawBytes(st.dir.path() / "PayLog" / "2021_12_4.Log"),
              "2021/12/4 09:05:07  A123\t10\xA4\xB8\r\n2021/12/4 09:05:09  A123\t50\xA4\xB8\r\n");
}

TEST_F(PaymentLogsTest, ALineAfterMidnightStartsTheNextDaysFile) {
    st.loop().setNow(DateTime{2021, 12, 31, 23, 59, 59, 0});
    st->logs().WrToLog("A\t10元");
    const std::string before = log("2021_12_31.Log");
    st.loop().advance(1000);
    st->logs().WrToLog("A\t5元");
    EXPECT_EQ(log("2021_12_31.Log"), before);
    EXPECT_EQ(log("2022_1_1.Log"), "2022/1/1 00:00:00  A\t5元\r\n");
}

TEST_F(PaymentLogsTest, ALineThatCannotBeWrittenGoesToTheErrorLogAndDebugList) {
    std::filesystem::remove_all(st.dir.path() / "PayLog");
    st->state().mDebugMode = true;
    st->logs().WrToPaperLog("A123\t100元");  // returns; the payment goes on

    EXPECT_FALSE(std::filesystem::exists(st.dir.path() / "PayLog"));  // the writer makes no folder
    const std::string err = ReadBig5(st.dir.path() / "Log" / "Err211204.LOG");
    EXPECT_NE(err.find("WrToPaperLog"), std::string::npos) << err;
    EXPECT_NE(err.find("2021/12/4 09:05:07  A123\t100元"), std::string::npos) << err;
    const auto& list = st->screen()["List3"].items();
    ASSERT_FALSE(list.empty());
    EXPECT_NE(list.back().find("WrToPaperLog"), std::string::npos);
}

// A station short of file descriptors can open none of its log files: with nothing written
// anywhere, the console says once for each log what cannot be written and why, and once more
// when the log is written again, with the lines it kept first.
TEST_F(PaymentLogsTest, ALogThatCannotBeOpenedIsSaidOnceOnTheConsoleAndOnceWhenItIsBack) {
    auto said = [&](const std::string& part) {
        return std::count_if(
            st.platform.console().begin(), st.platform.console().end(),
            [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    // The station has its code page loaded from its start (it reads Client.ini in it): so here.
    st->logs().WrToLog("A123\t10元");
    std::filesystem::remove(st.dir.path() / "PayLog" / "2021_12_4.Log");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    {
        // No descriptor left: the next one a file would get is beyond the limit.
        const int next = ::dup(0);
        ASSERT_GE(next, 0);
        ::close(next);
        rlimit few = before;
        few.rlim_cur = static_cast<rlim_t>(next);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        for (int i = 0; i < 3; ++i) {
            st->WrErrLog(-1, "Timer1_Timer", " link down");
            st->logs().WrToLog("A123\t10元");
        }
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    }
    EXPECT_EQ(said("the error log cannot be written (Too many open files): "), 1);
    EXPECT_EQ(said("the payment log cannot be written (Too many open files): "), 1);
    EXPECT_FALSE(std::filesystem::exists(st.dir.path() / "PayLog" / "2021_12_4.Log"));

    st->logs().WrToLog("A123\t10元");
    st->WrErrLog(-1, "Timer1_Timer", " link down");
    EXPECT_EQ(said("the payment log is written again"), 1);
    EXPECT_EQ(said("the error log is written again"), 1);
    EXPECT_EQ(said("cannot be written"), 2);
    // The three lines the disk could not take come before the fourth.
    std::string four;
    for (int i = 0; i < 4; ++i) four += "2021/12/4 09:05:07  A123\t10元\r\n";
    EXPECT_EQ(log("2021_12_4.Log"), four);
}

}  // namespace
}  // namespace ps
