// Story: a stopped station left an iPass or EasyCard deduct of 70 out beside the payment's cash
// (fee 120). Its start settles the payment before the card can be read: paid in full by the
// cash, its report is filed; short of the fee, it is written down as unfinished. The card read
// back then finds the debit and files the card's report. The car park adds up a pay code's
// reports: after the payment's own report the card's carries none of that cash again; after the
// write-down it is the first report of the payment and carries it. A station killed after its
// start settled the payment and before the card was read back keeps what that start did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reporting/open_payment.h"
#include "sim/easycard_reader_sim.h"
#include "support/case_name.h"
#include "support/ipass_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

constexpr int kFee = 120;
constexpr int kDeduct = 70;
constexpr int kBalanceBefore = 500;

// One reader's station with the card the deduct left out lying on it, debited.
struct Reader {
    virtual ~Reader() = default;
    virtual LinkStation& st() = 0;
    virtual CardIntent deductLeftOut() const = 0;
    virtual std::string cardWord() const = 0;  // the card kind and what follows the card amount
    // Calls `read` as the card is asked to be read (once per start).
    virtual void onRead(std::function<void()> read) = 0;
    virtual int64_t readWithinMs() const = 0;  // from the start, the reader's sign-on included
    sim::CarParkServer& server() { return st().server; }
    // Starts the station on `home` (its own folder the first time) and runs until it has read.
    void start(const std::filesystem::path& home) {
        if (home == st().dir.path()) {
            st().start();
            StartHeartbeat(*st().station);
        } else {
            RestartOnImage(st(), home);
        }
        st().loop().advance(readWithinMs());
    }
};

struct IPassReader : Reader {
    IPassSite site;
    IPassReader() {
        site.answerFreeSpace();
        site.reader.card().id = "A1B2C3D4";
        site.reader.card().balance = kBalanceBefore - kDeduct;
        site.reader.holdCard("A1B2C3D4");
        // The authentication program writes its code into the folder the station runs on.
        site.platform.ipassAuthTool().fit([this](const std::string& a1, const std::string& a2) {
            std::ofstream(site.station->home() / "Auth.cod")
                << sim::IPassReader::ExpectedAuthCode(a1, a2) << "\r\n";
        });
    }
    LinkStation& st() override { return site; }
    int64_t readWithinMs() const override { return 40000; }
    CardIntent deductLeftOut() const override {
        return CardIntent{PayMeans::IPass, "0207", kDeduct, "A1B2C3D4", kBalanceBefore, "020701AB"};
    }
    std::string cardWord() const override { return "一卡通1?70?OK"; }
    void onRead(std::function<void()> read) override {
        site.reader.onRequest([read](const std::string& payload) {
            if (payload.starts_with("020601")) read();
        });
    }
};

struct EasyCardReader : Reader {
    LinkStation site{"[Client]\nEMCom=7\nForceIPass=0\nEMDeviceID=54321\nCoinTime=60"};
    sim::EasyCardReader reader{site.platform.serial().plug(7)};
    EasyCardReader() {
        sim::EasyCardReader::Card card;
        card.setBalance(kBalanceBefore - kDeduct);
        card.setNumber("0123456789ABCD");
        reader.placeCard(card);
    }
    LinkStation& st() override { return site; }
    int64_t readWithinMs() const override { return 30000; }
    CardIntent deductLeftOut() const override {
        return CardIntent{PayMeans::EasyCard, "deduct",       kDeduct,
                          "0123456789ABCD",   kBalanceBefore, "8001020040"};
    }
    std::string cardWord() const override { return "悠遊卡1?70?54321?OK"; }
    void onRead(std::function<void()> read) override {
        reader.onRequest([read](sim::EasyCardReader::Op op, const std::string&) {
            if (op == sim::EasyCardReader::Op::Read) read();
        });
    }
};

struct ReadBackCase {
    const char* story;
    std::function<std::unique_ptr<Reader>()> reader;
    int cash;                // beside the deduct: 120 pays the fee, 50 does not
    bool killedBeforeRead;   // once, after the start settled the payment
    const char* cashReport;  // filed by the start, or none (written down as unfinished)
    const char* cardCash;    // the card report's cash (EasyCard: paid-amount) field
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.story;
}

class CardReadBackBesideCash : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(CardReadBackBesideCash, CountsTheCashOnce) {
    const ReadBackCase& c = GetParam();
    const auto r = c.reader();
    SimStation& st = r->st();
    for (const char* stored : {"PayInfo2", "PayInfoIPass2"})
        r->server().on(stored,
                       [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    ps::OpenPayment left;
    left.snap.payCode = left.snap.id = "P9";
    left.snap.mode = "停車費";
    left.snap.fee = kFee;
    left.snap.paidAll = c.cash;
    left.snap.owes = c.cash < kFee;
    left.snap.emDeviceId = "54321";
    left.inFlight = r->deductLeftOut();
    OpenPaymentFile(st.dir.path()).write(left);

    const auto image = st.dir.path().parent_path() / (st.dir.path().filename().string() + "-image");
    bool killed = false;
    if (c.killedBeforeRead) {
        r->onRead([&] {
            if (std::exchange(killed, true)) return;
            CopyDiskImage(st.station->home(), image);
            CutOffKilled(st);
        });
    }
    r->start(st.dir.path());
    std::filesystem::path home = st.dir.path();
    if (c.killedBeforeRead) {
        ASSERT_TRUE(killed) << "the card was never read";
        r->start(image);
        home = image;
    }

    std::vector<std::string> expected;
    if (*c.cashReport) expected.push_back(c.cashReport);
    expected.push_back("PayInfoIPass2?P9?" + std::string(c.cardCash) + "?0?0?0?0?" + r->cardWord());
    // What the car park heard from both stations, where one was killed.
    EXPECT_EQ(r->server().messagesStartingWith("PayInfo"), expected);
    EXPECT_EQ(ReadBig5(home / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

std::unique_ptr<Reader> IPass() {
    return std::make_unique<IPassReader>();
}
std::unique_ptr<Reader> EasyCard() {
    return std::make_unique<EasyCardReader>();
}

constexpr const char* kCashReport = "PayInfo2?P9?120?0?0?0?0?OK";

INSTANTIATE_TEST_SUITE_P(
    Restart, CardReadBackBesideCash,
    ::testing::Values(
        ReadBackCase{"iPass after the cash report", IPass, 120, false, kCashReport, "0"},
        ReadBackCase{"iPass after the cash report killed before the read", IPass, 120, true,
                     kCashReport, "0"},
        ReadBackCase{"iPass after the write-down", IPass, 50, false, "", "50"},
        ReadBackCase{"iPass after the write-down killed before the read", IPass, 50, true, "",
                     "50"},
        // The EasyCard's stored form keeps the paid amount in its cash field: the card's alone
        // once the cash is reported.
        ReadBackCase{"EasyCard after the cash report", EasyCard, 120, false, kCashReport, "70"},
        ReadBackCase{"EasyCard after the cash report killed before the read", EasyCard, 120, true,
                     kCashReport, "70"},
        ReadBackCase{"EasyCard after the write-down", EasyCard, 50, false, "", "120"},
        ReadBackCase{"EasyCard after the write-down killed before the read", EasyCard, 50, true, "",
                     "120"}),
    [](const auto& info) { return CaseName(info.param.story); });

}  // namespace
}  // namespace ps::test
