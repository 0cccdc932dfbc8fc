// The iPass reader's sign-on one second after start-up, against the simulated reader and the
// simulated authentication program, and what the reader's receive side does with bad frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ipass/ipass.h"
#include "sim/ipass_reader_sim.h"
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

}  // namespace
}  // namespace ps::test
