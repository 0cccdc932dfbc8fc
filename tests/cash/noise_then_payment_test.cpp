// A coin or token line that picked up noise while the station stood idle, then the next driver's
// payment on that line: nothing of the noise is taken for the start of the driver's report, the
// line's fault ends with the first read of reports alone, and every coin the driver drops is
// credited and the payment reported. A coin inside the noise is written down with its worth.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "support/case_name.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

struct IdleNoiseCase {
    const char* what;
    int com;                // the line: 2 the 50-dollar acceptor, 13 the token acceptor
    bool coinInside;        // a report inside the noise, the acceptor took its coin
    int quietMs;            // from the end of the noise to the next fee
    std::string tail = {};  // the noise's last bytes, after its 100 kB
    // The driver's first coin comes in one read with a noise byte: a line error beside it.
    bool noiseBesideFirstCoin = false;
};

void PrintTo(const IdleNoiseCase& c, std::ostream* os) {
    *os << c.what;
}

// 100 kB of binary noise at line speed: reads of 64 bytes, each about 67 ms after the last.
void SendNoise(SimSerialDevice& line, bool coinInside, const std::string& tail) {
    const std::string cycle("\xFF\x55\xAA\x7E\x00", 5);
    std::string noise;
    while (noise.size() < 100000) noise += cycle;
    if (coinInside)
        noise.insert(50001, std::string("\x00"
                                        "CA1\x00",
                                        5));
    noise += tail;
    for (size_t at = 0; at < noise.size(); at += 64)
        line.send(noise.substr(at, 64), static_cast<int64_t>(at / 64) * 67);
}

int WrittenDownMoney(const std::string& errors) {
    int money = 0;
    const std::regex worth(
        R"(report inside noise, not credited, it may be money: \d+ \S+ (\d+)元)");
    for (std::sregex_iterator it(errors.begin(), errors.end(), worth), end; it != end; ++it)
        money += std::stoi((*it)[1]);
    return money;
}

class NoiseOnAnIdleLine : public ::testing::TestWithParam<IdleNoiseCase> {};

TEST_P(NoiseOnAnIdleLine, TheNextDriversCoinsAreAllCredited) {
    const IdleNoiseCase& c = GetParam();
    CashSite site({.hopper5Fitted = false,
                   .extraIni = "CoinCom4=13\nTokenMode=1\nTokenMoney=10\nTokenMaxMoney=5000\n",
                   .extraPorts = {13}});
    sim::CoinAcceptor tokens(site.line(13), site.st.loop(), 1);
    site.advance(2000);
    SendNoise(site.line(c.com), c.coinInside, c.tail);
    site.advance(100000 / 64 * 67 + c.quietMs);
    const std::string afterNoise = site.errorLog();
    EXPECT_EQ(WrittenDownMoney(afterNoise), c.coinInside ? (c.com == 2 ? 50 : 10) : 0)
        << afterNoise;

    site.startPay("StartPay?N1?5?停車費?120?0?1?0?0?t");
    site.advance(1500);
    if (c.com == 13) {
        ASSERT_TRUE(tokens.accepting());
        ASSERT_EQ(tokens.insert(1), 1);
        site.advance(2000);
        ASSERT_EQ(tokens.insert(1), 1);
        site.advance(2000);
        EXPECT_EQ(site.label("Label74").caption(), "20");
    } else {
        ASSERT_TRUE(site.coin50->accepting());
        if (c.noiseBesideFirstCoin) {
            site.line(2).send("CA1\r\x01\r");
        } else {
            ASSERT_EQ(site.coin50->insert(1), 1);
        }
        site.advance(2000);
    }
    // The driver's own coin alone in its read, then the rest.
    ASSERT_TRUE(site.coin50->accepting()) << site.errorLog();
    while (site.coin50->accepting() && site.label("Lab_NeedPay").caption() != "0") {
        ASSERT_EQ(site.coin50->insert(1), 1);
        site.advance(2000);
    }
    site.settle();
    const std::string errors = site.errorLog().substr(afterNoise.size());
    EXPECT_EQ(site.coinLogTotal(), c.com == 2 ? 150 : 100) << errors;
    EXPECT_EQ(site.sent("PayInfo").size(), 1u) << errors;
    for (const char* refused : {"line fault", "among line errors"})
        EXPECT_EQ(errors.find(refused), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoiseOnAnIdleLine,
    ::testing::Values(
        // The noise ends in what may be the start of a report after a noise byte.
        IdleNoiseCase{"noise on the 50 line, the fee 6 s later", 2, false, 6000,
                      "\xFF\x55\xAA\x7E"},
        IdleNoiseCase{"noise with a coin inside on the 50 line, the fee 60 s later", 2, true, 60000,
                      "\xFF"
                      "CA"},
        IdleNoiseCase{"noise with a token inside on the token line, the fee 6 s later", 13, true,
                      6000, "\xFF\x55\xAA\x7E"},
        // The line found faulty at idle: the payment starts clean, and a coin beside one line
        // error is credited as on any line.
        IdleNoiseCase{"noise then a coin beside a noise byte, the fee 6 s later", 2, false, 6000,
                      "", true}),
    [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
}  // namespace ps::test
