// A discount reported in the message's wait of the coin that paid the fee closes the payment
// before its completion has worked out the change; the station is killed as the hoppers pay it.
// After the restart every dollar owed back is told as paid, written down short or written down
// as an uncertain payout, once, and nothing is paid twice.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "sim/discount_card_reader_sim.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/ticket_site.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

// A cash site with the motorised discount-card reader fitted (its key file in the folder).
struct DiscountCashSite {
    sim::DiscountCardReaderSim discount;
    CashSite site;

    DiscountCashSite()
        : site(CashSiteOptions{.extraIni = "C310com=6\n",
                               .beforeStart = [this](const std::filesystem::path& home) {
                                   std::ofstream(home / "DiscountCard.key") << "112233445566\r\n";
                                   site.st.platform.fitDiscountCardReader(&discount);
                               }}) {}
};

struct DiscountCase {
    const char* name;
    bool card;    // a discount card read at the loop's next look; else the fixed-discount key
    int checkMs;  // how long the acceptor checks each 10: still checking as the acceptors go off
                  // (a card's read takes longer, and a coin credited before it holds the card)
    const char* reported;  // what the discount report carries
};

void PrintTo(const DiscountCase& c, std::ostream* os) {
    *os << c.name;
}

// Fee 60 and a 50; a second 50 pays the fee, and in its message's wait a discount is reported: the
// fixed-discount key pressed, or a discount card read at the loop's next look. Three 10-dollar
// coins reported together after the discount switched the acceptors off: the two an acceptor told
// off may have in its path are owed back, the third is past them and written down, never paid.
// Their payback comes after the payment's change of 40, never in its place. The station is killed
// as the hoppers pay the first coin of that change: after the restart the 60 owed is told as paid,
// written down short or written down as an uncertain payout, once.
class DiscountInACoinsWaitKill : public testing::TestWithParam<DiscountCase> {};

TEST_P(DiscountInACoinsWaitKill, TheChangeAndTheCoinsOwedBackAreCountedOnce) {
    const DiscountCase& c = GetParam();
    DiscountCashSite d;
    auto& site = d.site;
    auto& loop = site.st.loop();
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    TempDir disk;
    const auto image = disk.path() / "image";
    int payouts = 0, paidBefore = 0;
    bool busy = false, killed = false;
    // When the discount-card loop last looked at the reader.
    int polls = d.discount.statusPolls();
    int64_t lastLook = -1;
    site.startPay("StartPay?A1?5?停車費?60?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.station().tickets().Timer15().enabled());
    // From here on: the hoppers' readiness asked as the fee opened the payment is no payout.
    loop.afterEachEvent([&] {
        if (d.discount.statusPolls() != polls) {
            polls = d.discount.statusPolls();
            lastLook = loop.monotonicMs();
        }
        if (killed) return;
        if (busy != site.cash().hopperBusy()) {
            busy = !busy;
            payouts += busy;
            paidBefore = site.hopper10->amountPaid();
        }
        // Killed once the hoppers' order is out and its first coin has gone.
        if (busy && payouts == 1 && site.hopper10->amountPaid() > paidBefore) {
            killed = true;
            CopyDiskImage(site.station().home(), image);
            CutOffKilled(site.st);
        }
    });
    // The first 50: how long a coin takes from the slot to its message.
    int64_t sent50 = -1;
    int fifties = 0;
    site.server.onMessage([&](const std::string& m) {
        if (!m.starts_with("AddInsertCoinLog?A1?50?")) return;
        sent50 = loop.monotonicMs();
        // The second is in its message's wait: the 10s go in, checked slowly so that they are
        // still being checked as the discount switches the acceptors off.
        if (++fifties != 2) return;
        site.coin10->setCheckMs(c.checkMs);
        ASSERT_EQ(site.coin10->insert(3), 3);
        if (!c.card) {
            loop.post([&] {
                int16_t key = 'Q', shift = 0;
                site.station().ui().Form_KeyDown(key, shift);
            });
        } else {
            ASSERT_TRUE(d.discount.insert(
                sim::MakeDiscountCard({0x0A, 0x1B, 0x2C, 0x3D}, kSiteDiscountKey, 3, 12345, 1)));
        }
    });
    const int64_t dropped = loop.monotonicMs();
    site.coin50->insert(1);
    site.advance(1500);
    ASSERT_GT(sent50, dropped);
    ASSERT_GT(lastLook, 0);
    // The second 50's message goes a quarter second before the loop's next look, which then
    // falls in its wait (the key does not wait for the loop).
    int64_t look = lastLook;
    while (look - 250 - (sent50 - dropped) < loop.monotonicMs()) look += 1000;
    site.advance(look - 250 - (sent50 - dropped) - loop.monotonicMs());
    site.coin50->insert(1);
    site.advance(30000);
    site.settle();
    loop.afterEachEvent({});
    site.server.onMessage({});
    ASSERT_EQ(fifties, 2);
    ASSERT_TRUE(killed) << site.errorLog();
    // The discount closed the payment, its report the payment's only one: the 50's close found
    // it reported.
    const auto discounts = site.sent("PayInfo3?");
    ASSERT_EQ(discounts.size(), 1u);
    EXPECT_NE(discounts[0].find(c.reported), std::string::npos) << discounts[0];
    EXPECT_EQ(site.sent("PayInfo").size(), 1u);
    const int paidBeforeKill = site.hopper10->amountPaid();

    RestartOnImage(site.st, image);
    site.advance(40000);
    const std::string errors = ReadBig5(ErrorLogPath(image, loop.now()));
    SCOPED_TRACE(errors);
    ASSERT_NE(errors.find("coin after acceptance off, not credited: A1 20"), std::string::npos);
    EXPECT_NE(errors.find("past what an acceptor told off has on its way, not credited: 1 coin(s) "
                          "10元: A1"),
              std::string::npos);
    auto sum = [&](const std::string& pattern) {
        int total = 0;
        const std::regex re(pattern);
        for (auto it = std::sregex_iterator(errors.begin(), errors.end(), re);
             it != std::sregex_iterator(); ++it)
            total += std::stoi((*it)[1]);
        return total;
    };
    int told = 0;
    for (const auto& m : site.sent("AddCoinLog?")) {
        const auto f = Fields(m);
        if (f.size() > 3 && f[2] == "A1") told += std::stoi(f[1]) + std::stoi(f[3]);
    }
    const int shortfall = sum("change not paid: A1 asked \\d+ paid \\d+ short (\\d+)");
    const int uncertain =
        sum("uncertain: change payout for payment A1 \\(pay code [^)]*\\), amount (\\d+)");
    EXPECT_EQ(told + shortfall + uncertain, 40 + 20)
        << "told " << told << ", short " << shortfall << ", uncertain " << uncertain;
    EXPECT_LE(told, paidBeforeKill) << "change told that never went out";
    EXPECT_EQ(site.hopper10->amountPaid(), paidBeforeKill) << "paid after the restart";
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
}

INSTANTIATE_TEST_SUITE_P(
    Stories, DiscountInACoinsWaitKill,
    testing::Values(DiscountCase{"FixedDiscountKey", false, 400, "?1?ABCDEFGH?10001?"},
                    DiscountCase{"DiscountCard", true, 700, "?3?0A1B2C3D?12345?"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ps::test
