// The EasyCard reader's sign-on at start-up, against the simulated reader and the simulated
// authorisation host: the chain of resets and the query, the quota test, the host's request,
// reply and confirm, an approved reply landing inside another exchange, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/conversions.h"
#include "easycard/easycard.h"
#include "easycard/em_requests.h"
#include "platform/text_codec.h"
#include "sim/easycard_reader_sim.h"
#include "sim/em_auth_host_sim.h"
#include "support/link_fixture.h"

namespace ps::test {
namespace {

using Op = sim::EasyCardReader::Op;
using Answer = sim::EasyCardReader::Answer;
using Host = sim::EMAuthHost;

// The station reads its reader port from EMCom in kIni, so the simulated reader must be plugged on
// the same number for the station's port to reach it.
constexpr int kCom = 7;
constexpr const char* kIni = "[Client]\nEMCom=7\nEMHostIP=10.1.2.3\nEMHostPort=8348";

// Each test gets a station built from kIni, a simulated reader and a simulated host on that
// station's platform. st is declared first because members are built in declaration order and the
// other two use st.platform.
struct EMSignOn : ::testing::Test {
    LinkStation st{kIni};
    sim::EasyCardReader reader{st.platform.serial().plug(kCom)};
    Host host{st.platform};

    void SetUp() override {
        // The clock is fixed so that the date-time and serial the offline reset carries can be
        // checked against known values in the first test.
        st.loop().setNow({2021, 12, 24, 8, 35, 12});
        // The host listens before any start, so a sign-on that decides to ask it finds a listener.
        host.listen();
    }
    // The quota that sends the reader to the host: a query answered 6305, ACB not half of ACL.
    void needAuthorisation() {
        // From the quota table below: with ACL 1000, an ACB of 500 (exactly half) does not ask the
        // host, while 499 does.
        reader.setQuota(1000, 499);
        // Statuses 9000 and 6304 end the sign-on without the host; 6305 sends it on to the quota
        // test.
        reader.script(Op::SignOnQuery, Answer::Status("6305"));
    }
    // The ops in the order the reader received them, so a test can compare the whole chain at
    // once.
    std::vector<Op> ops() const {
        std::vector<Op> v;
        for (const auto& r : reader.requests()) v.push_back(r.op);
        return v;
    }
    std::string label(const char* n) { return st.label(n).caption(); }
    bool logged(const std::string& text) {
        const auto log = st.errorLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Reaches the station's EasyCard object through LinkStation's operator->.
    EasyCard& em() { return st->easyCard(); }
};

TEST_F(EMSignOn, TheSerialAndTheResetsGoOutAsTheReaderWantsThem) {
    st.start();
    const std::string serial = st->state().gEMSerial;
    ASSERT_EQ(serial.size(), 6u);
    EXPECT_EQ(serial.substr(0, 4), "0035");
    // At least the start-up offline reset, the query and one more request are expected.
    ASSERT_GE(reader.requests().size(), 3u);
    const std::string offline = reader.requests()[0].apdu;
    // A 5-byte header (10 hex characters); the data begins at hex offset 10.
    EXPECT_EQ(offline.substr(0, 10), "8001010040");
    // The six ASCII characters of the serial sit at data byte 26 (hex offset 52) and take 12 hex
    // characters.
    EXPECT_EQ(offline.substr(10 + 52, 12), AsciiHex(serial));
    // Data byte 12 holds the date-time as ASCII; its first ten characters are the date and hour
    // set in SetUp, which take 20 hex characters.
    EXPECT_EQ(offline.substr(10 + 24, 20), AsciiHex("2021122408"));
    EXPECT_EQ(offline.substr(offline.size() - 2), "FA");
    // The query is the header alone, with no data.
    EXPECT_EQ(reader.requests()[1].apdu, "8003000028");
    EXPECT_EQ(label("Label81"), "正常");
    EXPECT_EQ(label("Text2"), "Reset command sent");
}

TEST_F(EMSignOn, AQueryAnsweredAsSignedOnOrOfflineEndsWithOneMoreOfflineReset) {
    for (const char* status : {"9000", "6304"}) {
        // A fresh station, reader and host for each status, so the counts of one pass never reach
        // the next.
        LinkStation local{kIni};
        sim::EasyCardReader r{local.platform.serial().plug(kCom)};
        Host h{local.platform};
        h.listen();
        r.script(Op::SignOnQuery, Answer::Status(status));
        local.start();
        local.loop().advance(5000);
        // One offline reset at start-up and one after the query, with no online reset in between.
        EXPECT_EQ(r.count(Op::OfflineReset), 2) << status;
        EXPECT_EQ(r.count(Op::Reset), 0) << status;
        EXPECT_TRUE(h.requests().empty()) << status;
        EXPECT_EQ(local.label("Label81").caption(), "正常") << status;
    }
}

TEST_F(EMSignOn, TheQuotaDecidesWhetherTheHostIsAsked) {
    struct Case {
        const char* what;
        bool silentQuery;
        int acl, acb;
        bool resetRefused;
        bool asks;
        const char* shown;
    };
    const Case cases[] = {
        {"no reply", true, 0, 0, false, false, "額度足夠"},
        {"exactly half", false, 1000, 500, false, false, "額度足夠"},
        {"one below half", false, 1000, 499, false, true, "開始連線R6取得端末驗證授權"},
        {"one above half", false, 1000, 501, false, true, "開始連線R6取得端末驗證授權"},
        // The reader refuses the online reset: the host is not asked, the reader goes offline.
        {"reset refused", false, 1000, 499, true, false, "ReSet失敗 執行OffLine"},
    };
    for (const auto& c : cases) {
        LinkStation local{kIni};
        sim::EasyCardReader r{local.platform.serial().plug(kCom)};
        Host h{local.platform};
        h.listen();
        // A silent host lets a request be counted without its reply going on to a sign-on.
        h.setAnswer(Host::Answer::Silence);
        r.setQuota(c.acl, c.acb);
        Answer query = Answer::Status("6305");
        // A silent query gives the "no reply" row: the quota is shown as enough and the host is
        // not asked.
        query.silent = c.silentQuery;
        r.script(Op::SignOnQuery, query);
        // Answering the online reset with 6001 makes that reset count as refused.
        if (c.resetRefused) r.script(Op::Reset, Answer::Status("6001"));
        local.start();
        local.loop().advance(3000);
        EXPECT_EQ(local.label("Label82").caption(), c.shown) << c.what;
        // The online reset goes out whenever the host is asked and also when it is refused; only
        // "no reply" and "exactly half" skip it.
        EXPECT_EQ(r.count(Op::Reset), c.asks || c.resetRefused ? 1 : 0) << c.what;
        EXPECT_EQ(h.requests().size(), c.asks ? 1u : 0u) << c.what;
        // All five rows end with two offline resets, whatever the quota decided.
        EXPECT_EQ(r.count(Op::OfflineReset), 2) << c.what;
    }
}

TEST_F(EMSignOn, AnApprovedReplySignsOnConfirmsAndResetsOffline) {
    needAuthorisation();
    // The online reset answers two seconds late: the request is built later than the reset.
    Answer slow;
    slow.delayMs = 2000;
    // The late reply puts the request's build time seconds after the reset's own date-time, and
    // the confirm check below relies on that gap.
    reader.script(Op::Reset, slow);
    st.start();
    st.loop().advance(5000);

    ASSERT_EQ(host.requests().size(), 1u);
    const std::string request = host.requests()[0];
    // 724 hex characters, that is 362 bytes.
    ASSERT_EQ(request.size(), 724u);
    // 4 + 16 + 8 + 6 + 12 = 46 hex characters: "0168" followed by four ASCII fields.
    EXPECT_EQ(request.substr(0, 46), "0168" + AsciiHex("99903480") + AsciiHex("0800") +
                                         AsciiHex("345") + AsciiHex("881999"));
    // Built from the online reset's reply and its request's date-time.
    const std::string reset = reader.last(Op::Reset);
    // The online reset's header differs from the offline one only in its third byte, 00 instead of
    // 01.
    ASSERT_EQ(reset.substr(0, 10), "8001000040");
    // Fourteen ASCII characters of date-time at data byte 12 (28 hex characters).
    const std::string resetTime = reset.substr(10 + 24, 28);
    // The whole request is rebuilt with R6RequestHex from the simulator's reset data for ACL 1000,
    // the reset's time and the station's serial, and the two must match.
    EXPECT_EQ(request, *R6RequestHex(sim::EasyCardReader::ResetData(1000), resetTime,
                                     st->state().gEMSerial));
    EXPECT_EQ(request.substr(2 * 38, 28), resetTime);

    const std::string signOn = reader.last(Op::SignOn);
    // Sign-on data is derived from the host's reply for code "00"; the APDU is header, that data
    // and a closing 1D.
    const auto data = EMSignOnData(BytesToHex(Host::Reply("00")));
    ASSERT_TRUE(data);
    EXPECT_EQ(signOn, "8002000080" + *data + "1D");
    // "3030" is the hex of the ASCII reply code "00".
    EXPECT_EQ(label("Label10"), "3030");

    ASSERT_EQ(host.confirms().size(), 1u);
    const std::string confirm = host.confirms()[0];
    EXPECT_EQ(confirm.substr(0, 4), "0043");
    // Byte 33 of the confirm (hex offset 66) carries the reader's sign-on status.
    EXPECT_EQ(confirm.substr(2 * 33, 4), "9000");
    // The confirm carries the moment the request was built (the reset's reply came 2 s late,
    // the connect waited 1 s), not the reset's.
    const std::string text = Big5ToUtf8(HexToBytes(resetTime));
    const DateTime resetAt{2021,
                           12,
                           24,
                           std::stoi(text.substr(8, 2)),
                           std::stoi(text.substr(10, 2)),
                           std::stoi(text.substr(12, 2))};
    // Four bytes at byte 29 (hex offset 58).
    const std::string built = confirm.substr(2 * 29, 8);
    // Two seconds of reply delay plus one of connect wait gives +3; the next second is also
    // accepted.
    EXPECT_TRUE(built == DateToUnixDateTimeShift(resetAt.plusSeconds(3)) ||
                built == DateToUnixDateTimeShift(resetAt.plusSeconds(4)))
        << built;
    const std::vector<Op> expected = {Op::OfflineReset, Op::SignOnQuery, Op::Reset,
                                      Op::OfflineReset, Op::SignOn,      Op::OfflineReset};
    EXPECT_EQ(ops(), expected);
    EXPECT_EQ(label("Label81"), "正常");
    // Zero means no request went out while another was still waiting for its reply.
    EXPECT_EQ(reader.overlapping(), 0);
}

TEST_F(EMSignOn, ARefusedSignOnAsksForAnotherOnlineReset) {
    needAuthorisation();
    // The reader refuses the sign-on with 6308, and that status is still what the confirm carries.
    reader.script(Op::SignOn, Answer::Status("6308"));
    st.start();
    st.loop().advance(5000);
    ASSERT_EQ(host.confirms().size(), 1u);
    EXPECT_EQ(host.confirms()[0].substr(2 * 33, 4), "6308");
    // The refusal brings a second online reset, and the chain stops on it.
    EXPECT_EQ(reader.count(Op::Reset), 2);
    EXPECT_EQ(ops().back(), Op::Reset);
}

TEST_F(EMSignOn, TheHostsOtherAnswers) {
    struct Case {
        const char* what;
        Host::Answer answer;
        bool signsOn;
        int offlineResets;
    };
    const Case cases[] = {
        {"refused", Host::Answer::Refused, false, 3}, {"202 bytes", Host::Answer::Short, false, 2},
        {"204 bytes", Host::Answer::Long, false, 2},  {"split", Host::Answer::Split, true, 3},
        {"silent", Host::Answer::Silence, false, 2},
    };
    for (const auto& c : cases) {
        LinkStation local{kIni};
        sim::EasyCardReader r{local.platform.serial().plug(kCom)};
        Host h{local.platform};
        h.listen();
        h.setAnswer(c.answer);
        r.setQuota(1000, 499);
        r.script(Op::SignOnQuery, Answer::Status("6305"));
        local.start();
        local.loop().advance(5000);
        EXPECT_EQ(r.count(Op::SignOn), c.signsOn ? 1 : 0) << c.what;
        EXPECT_EQ(h.confirms().size(), c.signsOn ? 1u : 0u) << c.what;
        EXPECT_EQ(r.count(Op::OfflineReset), c.offlineResets) << c.what;
        if (c.answer == Host::Answer::Refused) {
            // "3035" is shown when the host refuses.
            EXPECT_EQ(local.label("Label10").caption(), "3035");
        }
        if (c.answer == Host::Answer::Short || c.answer == Host::Answer::Long) {
            // 404 and 408 hex characters are the 202 and 204 bytes named in the rows.
            EXPECT_EQ(local.label("Text4").caption().size(),
                      c.answer == Host::Answer::Short ? 404u : 408u);
            EXPECT_EQ(local.label("Label10").caption(), "") << c.what;
        }
    }
}

TEST_F(EMSignOn, AnApprovedReplyDuringTheOfflineResetWaitsItsTurn) {
    needAuthorisation();
    // The start-up's last offline reset is slow; the host's reply lands inside its wait.
    reader.script(Op::OfflineReset, {});
    reader.script(Op::OfflineReset, [] {
        Answer a;
        a.delayMs = 3000;
        return a;
    }());
    // 100 ms puts the host's reply well inside that 3 s wait.
    host.setReplyDelay(100);
    st.start();
    st.loop().advance(10000);
    const std::vector<Op> expected = {Op::OfflineReset, Op::SignOnQuery, Op::Reset,
                                      Op::OfflineReset, Op::SignOn,      Op::OfflineReset};
    EXPECT_EQ(ops(), expected);
    EXPECT_EQ(reader.overlapping(), 0);
    // Each exchange took its own reply: the sign-on its 29 bytes, the offline resets theirs.
    EXPECT_EQ(em().mEMSignOnStatus, "9000");
    EXPECT_EQ(st->state().gEMSignOnData, sim::EasyCardReader::SignOnReplyData());
    EXPECT_EQ(st->state().gEMResetOfflineData, sim::EasyCardReader::ResetData(1000));
    EXPECT_EQ(host.confirms().size(), 1u);
    EXPECT_EQ(label("Label81"), "正常");
}

TEST_F(EMSignOn, BadInputIsLoggedKeepsNothingAndTheStationStarts) {
    struct Case {
        const char* what;
        Answer answer;
        const char* logLine;
        bool ready;
    };
    Answer badEdc;
    badEdc.badEdc = true;
    Answer stray;
    stray.before = "\x13\x37";
    // The length argument keeps the embedded NUL bytes, which a plain C string would cut off.
    stray.after = std::string("\x00\x00\x05", 3);
    Answer silent;
    silent.silent = true;
    Answer unknown = Answer::Status("6ABC");
    Answer cut;
    cut.lenOver = 1;
    const Case cases[] = {
        {"bad check byte", badEdc, "wrong check byte", false},
        {"shorter than its LEN", cut, "reply shorter than its LEN taken as no reply", false},
        {"stray bytes", stray, "stray bytes before the reply", true},
        {"silent", silent, "no reply within 10 s", false},
        {"unknown status", unknown, "", false},
    };
    for (const auto& c : cases) {
        LinkStation local{kIni};
        sim::EasyCardReader r{local.platform.serial().plug(kCom)};
        r.script(Op::OfflineReset, c.answer);
        const int64_t before = local.loop().monotonicMs();
        local.start();
        EXPECT_EQ(local.label("Label81").caption(), c.ready ? "正常" : "") << c.what;
        // Offline data is kept only when the reply was accepted.
        EXPECT_EQ(local->state().gEMResetOfflineData.empty(), !c.ready) << c.what;
        const auto log = local.errorLog();
        if (*c.logLine) {
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
                return l.find(c.logLine) != std::string::npos;
            })) << c.what;
        }
        if (c.answer.silent) {
            // Measured on the loop's monotonic clock.
            EXPECT_GE(local.loop().monotonicMs() - before, 10000) << c.what;
        }
        if (!c.answer.after.empty()) {
            // The late bytes were thrown away before the next request, which got its own reply.
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
                return l.find("late bytes of an earlier exchange thrown away") != std::string::npos;
            }));
            // The second offline reset got its own reply and not the late bytes of the first.
            EXPECT_EQ(r.count(Op::OfflineReset), 2);
        }
    }
}

TEST_F(EMSignOn, ATimeOutOverMidnightStillEndsAfterTenSeconds) {
    // Five seconds before midnight, so a 10 s wait ends on the next day.
    st.loop().setNow({2021, 12, 24, 23, 59, 55});
    reader.script(Op::OfflineReset, [] {
        Answer a;
        a.silent = true;
        return a;
    }());
    // The port is opened and the serial set by hand, with no start, so that EMReader_OffLine is
    // the only exchange.
    st->easyCard().MSComm_EM().setCommPort(kCom);
    ASSERT_TRUE(st->easyCard().MSComm_EM().open());
    st->state().gEMSerial = "005955";
    // The request goes out at once; the wait runs over midnight.
    const int64_t before = st.loop().monotonicMs();
    // With no reply the call returns false.
    EXPECT_FALSE(st->easyCard().EMReader_OffLine());
    const int64_t waited = st.loop().monotonicMs() - before;
    EXPECT_GE(waited, 10000);
    // The upper bound shows the wait is measured in elapsed time, not cut short or stretched by
    // the date change.
    EXPECT_LT(waited, 10200);
    EXPECT_EQ(reader.count(Op::OfflineReset), 1);
    EXPECT_EQ(st.loop().now().day, 25);
    EXPECT_EQ(label("Label81"), "");
}

TEST_F(EMSignOn, AKnownFailureShowsItsText) {
    reader.script(Op::OfflineReset, Answer::Status("6302"));
    st.start();
    // A known status shows its own text, and the sign-on stops there without a query.
    EXPECT_EQ(label("Label81"), "設備系統錯誤");
    EXPECT_EQ(reader.count(Op::SignOnQuery), 0);
}

TEST_F(EMSignOn, NoHostOrAnUnreachableOneIsLoggedAndTheReaderResetsOffline) {
    for (const bool named : {false, true}) {
        // Without the host lines there is no host at all; with them, the host is named but
        // unreachable.
        LinkStation local{named ? kIni : "[Client]\nEMCom=7"};
        sim::EasyCardReader r{local.platform.serial().plug(kCom)};
        local.platform.net().setUnreachable("10.1.2.3", true);
        r.setQuota(1000, 499);
        r.script(Op::SignOnQuery, Answer::Status("6305"));
        local.start();
        local.loop().advance(3000);
        const auto log = local.errorLog();
        const char* line = named ? "not reached: nothing sent" : "no EasyCard authorisation host";
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.find(line) != std::string::npos;
        })) << named;
        // Nothing starting with the request's "0168" header reaches Text5.
        EXPECT_NE(local.label("Text5").caption().substr(0, 4), "0168") << named;
        EXPECT_EQ(r.count(Op::OfflineReset), 2) << named;
    }
}

TEST_F(EMSignOn, TheBlacklistFileIsFoundByItsEnding) {
    const auto folder = st.dir.path() / "BlackList_txt";
    std::filesystem::create_directories(folder);
    // Two names end in ba2 in different case; the test expects "A.BA2", stored as AsciiHex.
    std::ofstream(folder / "B.ba2") << "x";
    std::ofstream(folder / "A.BA2") << "x";
    std::ofstream(folder / "0.txt") << "x";
    em().LoadEMBlackListName();
    EXPECT_EQ(st->state().gEMBlackListName, AsciiHex("A.BA2"));
}

}  // namespace
}  // namespace ps::test
