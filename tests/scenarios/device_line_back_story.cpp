// Story: the line of one cash device goes away (its adapter pulled, its power cut) and comes back
// while a payment takes money, while the hoppers pay change out, or between payments. The device
// that is back is told its own command as the payment now wants it (on while the payment takes
// money, off otherwise; a counting hopper on while it counts a payout; the integrated coin machine
// its start while a payment takes money). No other device hears anything, and the counting
// hoppers count the rest of the payout.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/coin_acceptor_sim.h"
#include "sim/integrated_coin_machine_sim.h"
#include "sim/note_validator_sim.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

const std::string kOn = std::string("\x02") + "91\x03";
const std::string kOff = std::string("\x02") + "92\x03";

enum class Moment { Payment, Payout, Idle };

const char* Name(Moment m) {
    return m == Moment::Payment  ? "during a payment"
           : m == Moment::Payout ? "during a payout"
                                 : "between payments";
}

// Every cash device that has a line, on one station: the three coin acceptors, the change
// hoppers, the counting hoppers, the CF7000 changer (COM4), the token acceptor (COM13), the
// single-byte note validator (COM8), the integrated coin machine (COM14) and its power line
// (COM15).
struct EveryLineSite {
    CashSite site{CashSiteOptions{.countingHoppers = true,
                                  .coinTime = 300,
                                  .extraIni =
                                      "CoinCom4=13\nOpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n"
                                      "UseNewCoin=1\nNewCoinCom1=14\nNCPowerCom1=15\n",
                                  .extraPorts = {8, 13, 14, 15},
                                  .changer = true}};
    sim::CoinAcceptor tokens{site.line(13), site.st.loop(), 1};
    sim::IctValidator notes{site.line(8)};
    sim::IntegratedCoinMachine machine{site.line(14)};
    static constexpr int kLines[] = {1, 2, 3, 4, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    int64_t housekeeping = 0;  // a second of the station's 1-s housekeeping

    EveryLineSite() {
        // Between payments the housekeeping tells the note validator "off" every second: its
        // second is found, so the line comes back half a second away from it.
        const size_t before = site.line(8).writes().size();
        while (site.line(8).writes().size() == before) site.advance(10);
        housekeeping = now();
    }
    int64_t now() { return site.st.loop().monotonicMs(); }
    void toHalfASecondAfterTheHousekeeping() {
        site.advance(((housekeeping + 500 - now()) % 1000 + 1000) % 1000);
    }
};

std::string Hex(const char* h) {
    return HexToBytes(h);
}

// What the device on a line is told when its line is back.
std::vector<std::string> OwnCommand(int com, Moment m) {
    const bool taking = m == Moment::Payment;
    switch (com) {
        case 1:
        case 2:
        case 3:
        case 13:
            return {taking ? kOn : kOff};
        case 4:
            return {Hex(taking ? "0C000E000F1D" : "0C0000000F0F")};
        case 8:
            return {"\x02", taking ? "\x3E" : "\x5E"};
        case 10:
        case 11:
        case 12:
            return {m == Moment::Idle ? kOff : kOn};
        case 14:
            if (taking) return {Hex("AABFBFBF")};
            return {};
        default:  // the change hoppers and the machine's power line take no command
            return {};
    }
}

TEST(DeviceLineBack, OnlyItsOwnDeviceIsToldWhatThePaymentWantsAndAPayoutIsStillCounted) {
    for (const Moment m : {Moment::Payment, Moment::Payout, Moment::Idle}) {
        for (const int com : EveryLineSite::kLines) {
            // A change hopper whose line goes during its own payout is a payout fault of its own.
            if (m == Moment::Payout && (com == 7 || com == 16)) continue;
            SCOPED_TRACE(std::string(Name(m)) + ", COM" + std::to_string(com) + " back");
            EveryLineSite t;
            CashSite& site = t.site;
            SimEventLoop& loop = site.st.loop();
            if (m == Moment::Payment) {
                site.startPay("StartPay?L1?5?停車費?100?0?1?0?0?t");
                site.advance(1500);
                ASSERT_TRUE(site.cash().WantsMoneyTaken());
            }
            t.toHalfASecondAfterTheHousekeeping();
            SimSerialDevice& line = site.line(com);
            line.lose();
            // Tried again 5 s after it went; the payout starts just before, its hoppers paying
            // until well after.
            if (m == Moment::Payout) {
                loop.scheduleIn(SerialDevices::kLostLineRetryMs - 300, [&] {
                    site.cash().RemotePayCoin(Fields("RemotePayCoin?95?R1?R2?1"));
                });
            }
            std::map<int, size_t> from;
            std::map<int, std::vector<std::string>> told;
            loop.scheduleIn(SerialDevices::kLostLineRetryMs - 10, [&] {
                for (int n : EveryLineSite::kLines) from[n] = site.line(n).writes().size();
            });
            // The note validator's two bytes are 0.2 s apart.
            loop.scheduleIn(SerialDevices::kLostLineRetryMs + 260, [&] {
                for (int n : EveryLineSite::kLines) {
                    const auto& w = site.line(n).writes();
                    for (size_t i = from[n]; i < w.size(); ++i) {
                        // The changer's poll, and its tube query when it says it is off.
                        if (n == 4 && (w[i] == "\x01" || w[i] == "\x0D")) continue;
                        told[n].push_back(w[i]);
                    }
                }
            });
            // Coins pass the counting hoppers after the line is back, while the hoppers pay.
            std::vector<int> counted;
            if (m == Moment::Payout) {
                loop.scheduleIn(SerialDevices::kLostLineRetryMs + 600, [&] {
                    for (auto& counter : site.counter) counted.push_back(counter->count(2));
                });
            }
            site.advance(SerialDevices::kLostLineRetryMs + 1000);
            site.settle();
            ASSERT_TRUE(line.isOpen());

            for (int n : EveryLineSite::kLines) {
                // The paying hoppers' own exchange goes on meanwhile.
                if (m == Moment::Payout && (n == 7 || n == 16)) continue;
                EXPECT_EQ(told[n], n == com ? OwnCommand(com, m) : std::vector<std::string>{})
                    << "COM" << n;
            }
            if (m == Moment::Payout) {
                EXPECT_EQ(counted, (std::vector<int>{2, 2, 2}));
                EXPECT_EQ(site.label("Label60").caption(), "2");
                EXPECT_EQ(site.label("Label61").caption(), "2");
                EXPECT_EQ(site.label("Label62").caption(), "2");
                EXPECT_EQ(ReadBig5(site.st.dir.path() / "Coin.dog"), "2?2?2\r\n");
            }
        }
    }
}

}  // namespace
}  // namespace ps::test
