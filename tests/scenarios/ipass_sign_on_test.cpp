// The iPass reader's sign-on one second after start-up, against the simulated reader and the
// simulated authentication program, and what the reader's receive side does with bad frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ipass/ipass.h"
#include "sim/ipass_reader_sim.h"
#include "support/ipass_site.h"
#include "support/link_fixture.h"

namespace ps::test {
namespace {

constexpr int kCom = 5;
constexpr const char* kConst = "0123456789ABCDEF";

struct SignOn : ::testing::Test {
    LinkStation st{"[Client]\nMachineID=2\nIPassCom=5\nParkName=中山停車場\nEnIPassLoop=1"};
    sim::IPassReader reader{st.platform.serial().plug(kCom)};

    void SetUp() override {
        std::ofstream(st.dir.path() / "IPassSignOn.key") << kConst << "\n";
        // The program writes the code the reader expects, as the real one does.
        st.platform.ipassAuthTool().fit([this](const std::string& a1, const std::string& a2) {
            std::ofstream(st.dir.path() / "Auth.cod")
                << sim::IPassReader::ExpectedAuthCode(a1, a2) << "\r\n";
        });
    }
    std::string label77() { return st.label("Label77").caption(); }
    void run(int64_t ms) { st.loop().advance(ms); }
};

TEST_F(SignOn, FourExchangesThenTheDisplayAndIdlePolls) {
    st.start();
    run(30000);
    EXPECT_EQ(label77(), "正常");
    EXPECT_TRUE(reader.signedOn());
    EXPECT_EQ(reader.signOnConst(), kConst);
    ASSERT_GE(reader.requests().size(), 6u);
    EXPECT_EQ(reader.requests()[0], "000101");
    EXPECT_EQ(reader.requests()[3], "00040101");
    ASSERT_GE(reader.lcd().size(), 2u);
    EXPECT_EQ(reader.lcd()[0].attribute, "00");
    EXPECT_EQ(reader.lcd()[1].text, "中山停車場");
    EXPECT_EQ(reader.lcd()[1].column, "04");
    // The idle poll only once the sign-on ended.
    EXPECT_GT(reader.count("0005"), 0);
}

TEST_F(SignOn, FailureTexts) {
    struct Case {
        const char* what;
        int step;
        sim::IPassReader::StepFault fault;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"rejected", 1, {"0006", false, 0, false}, "失敗1~0006"},
        {"silent", 1, {"0000", false, 0, true}, "失敗1~"},
        {"wrong LEN", 1, {"0000", true, 0, false}, "失敗1~0000"},
    };
    for (const auto& c : cases) {
        LinkStation local{"[Client]\nIPassCom=5"};
        sim::IPassReader r{local.platform.serial().plug(kCom)};
        r.setStepFault(c.step, c.fault);
        local.start();
        local.loop().advance(30000);
        EXPECT_EQ(local.label("Label77").caption(), c.label) << c.what;
        EXPECT_EQ(r.count("0005"), 0) << c.what;
    }
}

TEST_F(SignOn, ALateStepFourAcknowledgementStillCounts) {
    reader.setStepFault(4, {"0000", false, 4000, false});
    st.start();
    run(40000);
    EXPECT_EQ(label77(), "正常");
}

TEST_F(SignOn, SplitRepliesCountOnceAndABadCheckByteIsDropped) {
    reader.setSplitReplies(true);
    st.start();
    run(30000);
    EXPECT_EQ(label77(), "正常");
    reader.corruptNextReply();
    st->ipass().SendIPass("000101");
    run(500);
    const auto log = st.errorLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("check byte wrong") != std::string::npos;
    }));
}

TEST(IPassSignOnTimes, NoPollBeforeTheSignOnEndsAndPollsAfterIt) {
    IPassSite site("EnIPassLoop=1\n");
    site.signOn();
    ASSERT_EQ(site.caption("Label77"), "正常");
    // The idle poll ticked every 2 s all through the sign-on but sent nothing before its end.
    int64_t lastStep4 = -1;
    for (const auto& [ms, bytes] : site.line.heard) {
        if (BytesToHex(bytes).find("00040101") != std::string::npos) lastStep4 = ms;
    }
    ASSERT_GT(lastStep4, 0);
    EXPECT_GT(site.firstSent("0005"), lastStep4);
    EXPECT_GT(site.reader.count("0005"), 3);
}

TEST(IPassSignOnTimes, TheAuthenticationCodeFile) {
    struct Case {
        const char* what;
        std::string extra;  // after the expected code on the file's first line
        int64_t writtenAfterMs;
        const char* label;
        size_t codeDigits;  // sent in step 3
    };
    const std::vector<Case> cases = {
        {"ten characters: the first eight", "99", 0, "正常", 8},
        // One of the tool's last checks finds it; step 3 follows one half-second wait later.
        {"found late in the checks", "", 1350, "正常", 8},
        // After the 21 checks nobody reads it: step 3 goes without a code.
        {"too late", "", 3000, "失敗3~0065", 0},
    };
    for (const auto& c : cases) {
        // Timed from a quiet moment: the start-up's own waits would stretch the tool's checks.
        IPassSite site;
        site.answerFreeSpace();
        site.reader.setSilent(true);
        site.signOn();
        site.reader.setSilent(false);
        site.fitAuthTool(c.extra, c.writtenAfterMs);
        site.ipass().IPassReader_SignOn();
        EXPECT_EQ(site.caption("Label77"), c.label) << c.what;
        const auto& sent = site.reader.requests();
        const auto step3 = std::find_if(
            sent.begin(), sent.end(), [](const std::string& r) { return r.rfind("0003", 0) == 0; });
        ASSERT_NE(step3, sent.end()) << c.what;
        EXPECT_EQ(step3->size(), 6 + c.codeDigits) << c.what;
        if (c.writtenAfterMs == 1350) {
            // Other handlers' waits in between may stretch the checks a little.
            const int64_t after = site.firstSent("0003") - site.authStartedMs - c.writtenAfterMs;
            EXPECT_GE(after, 500) << c.what;
            EXPECT_LE(after, 1000) << c.what;
        }
    }
}

TEST(IPassSignOnTimes, TheDiscountTextAfterAGoodSignOn) {
    struct Case {
        const char* factor;
        const char* label79;
    };
    const std::vector<Case> cases = {
        {"0.95", "使用一卡通扣款 95折優待"},
        {"0.9", "使用一卡通扣款 9折優待"},
        {"1", "before"},  // left alone
    };
    for (const auto& c : cases) {
        IPassSite site(std::string("IPassDisCount=") + c.factor + "\n");
        site.station->screen()["Label79"].setCaption("before");
        site.signOn();
        EXPECT_EQ(site.caption("Label79"), c.label79) << c.factor;
    }
}

}  // namespace
}  // namespace ps::test
