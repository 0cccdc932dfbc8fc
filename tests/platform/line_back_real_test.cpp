// A serial line that comes back during a payout, on the real platform: the note validator, the
// counting hopper and the two change hoppers on pseudo-terminals, the car park on 3515. The note
// validator's pseudo-terminal hangs up; a new one takes its place behind the same link while the
// hoppers pay 95 to the car park's remote payout, and the station opens it again. The validator
// is told "off" (02, then 5E); the counting hopper hears only the payout's own "on" and "off",
// and the coins it counts after the line is back are in Label60 and Coin.dog.
//
// Named DISABLED_: it takes the car park's port, so ctest runs it in a network namespace of its
// own (see tests/CMakeLists.txt), never in the plain run of this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "cash/cash.h"
#include "platform/real_station.h"
#include "sim/change_hopper_sim.h"
#include "sim/counting_hopper_sim.h"
#include "sim/note_validator_sim.h"
#include "sim/pty/pty_device_line.h"
#include "station/serial_devices.h"

namespace ps::test {
namespace {

// A device's line that keeps what the station wrote on it.
class HeardLine : public sim::DeviceLine {
  public:
    explicit HeardLine(sim::DeviceLine& inner) : inner_(inner) {}
    void send(std::string bytes, int64_t delayMs = 0) override {
        inner_.send(std::move(bytes), delayMs);
    }
    void onWrite(std::function<void(const std::string&)> fn) override {
        inner_.onWrite([this, fn](const std::string& bytes) {
            heard += bytes;
            fn(bytes);
            if (watch) watch();
        });
    }
    void after(int64_t ms, std::function<void()> fn) override { inner_.after(ms, std::move(fn)); }
    int64_t nowMs() const override { return inner_.nowMs(); }
    std::string heard;
    std::function<void()> watch;  // after each write

  private:
    sim::DeviceLine& inner_;
};

TEST(RealLineBack, DISABLED_TheNoteValidatorBackDuringAPayoutLeavesTheCountingHopperCounting) {
    auto noteLine = std::make_unique<sim::PtyDeviceLine>();
    sim::PtyDeviceLine counterLine, tenLine, fiveLine;
    ASSERT_TRUE(noteLine->ok() && counterLine.ok() && tenLine.ok() && fiveLine.ok());
    auto notes = std::make_unique<sim::IctValidator>(*noteLine);
    sim::CountingHopper counter(counterLine);
    sim::ChangeHopper hopper10(tenLine, 10), hopper5(fiveLine, 5);
    RealStation rs;
    const std::filesystem::path link = rs.dir.path() / "note-validator";
    std::filesystem::create_symlink(noteLine->slavePath(), link);
    rs.write("[Ports]\nCOM8=" + link.string() + "\nCOM10=" + counterLine.slavePath() +
                 "\nCOM7=" + tenLine.slavePath() + "\nCOM16=" + fiveLine.slavePath() + "\n",
             "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nOpenPaperCoin=1\nPaperCoinCom=8\n"
             "IsICTPaper=1\nCountPayCoinCom=10\nOpenPayCoin=1\nPayCoinCom=7\nOpenPayCoin5=1\n"
             "PayCoinCom5=16\n");
    rs.start(true);
    Cash& cash = rs.station->cash();
    EventLoop& loop = rs.platform->loop();
    ASSERT_TRUE(cash.MSComm8().isOpen());
    ASSERT_TRUE(cash.MSComm10().isOpen());

    // The validator's pseudo-terminal hangs up; another one waits behind the same link.
    notes.reset();
    noteLine.reset();
    ASSERT_TRUE(WaitFor(loop, [&] { return !cash.MSComm8().isOpen(); }));
    const int64_t lostAt = loop.monotonicMs();
    sim::PtyDeviceLine newNoteLine;
    ASSERT_TRUE(newNoteLine.ok());
    HeardLine heardNotes(newNoteLine);
    sim::IctValidator newNotes(heardNotes);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(newNoteLine.slavePath(), link);

    // The payout starts a second before the station tries the line again, and runs past it; two
    // coins pass the counting hopper 0.5 s after the validator has heard from the station.
    std::vector<std::string> counterHeard;
    int counted = -1;
    counter.onCommand([&](const std::string& c) { counterHeard.push_back(c); });
    heardNotes.watch = [&, first = true]() mutable {
        if (!first) return;
        first = false;
        newNoteLine.after(500, [&] { counted = counter.count(2); });
    };
    // What the counting hopper heard until the last coin of the payout was out.
    std::vector<std::string> heardWhilePaying;
    hopper5.onPaid([&](int) { heardWhilePaying = counterHeard; });
    RunFor(loop, SerialDevices::kLostLineRetryMs - 1000 - (loop.monotonicMs() - lostAt));
    cash.RemotePayCoin({"RemotePayCoin", "95", "R1", "R2", "1"});
    ASSERT_TRUE(WaitFor(loop, [&] { return rs.count("AddCoinLogRemote") > 0; }));
    RunFor(loop, 1500);

    EXPECT_TRUE(cash.MSComm8().isOpen());
    // Told "off" (02 then 5E), never "on".
    EXPECT_NE(heardNotes.heard.find("\x02"), std::string::npos);
    EXPECT_NE(heardNotes.heard.find("\x5E"), std::string::npos);
    EXPECT_EQ(heardNotes.heard.find("\x3E"), std::string::npos);
    EXPECT_FALSE(newNotes.enabled());
    EXPECT_EQ(hopper10.amountPaid() + hopper5.amountPaid(), 95);
    EXPECT_EQ(counted, 2) << "the counting hopper was off when the coins passed";
    // From the payout's "on" until its last coin, nothing else.
    const auto on =
        std::find(heardWhilePaying.begin(), heardWhilePaying.end(), std::string("\x02") + "91\x03");
    ASSERT_NE(on, heardWhilePaying.end());
    EXPECT_EQ(std::vector<std::string>(on + 1, heardWhilePaying.end()), std::vector<std::string>{});
    EXPECT_EQ(rs.station->screen()["Label60"].caption(), "2");
    EXPECT_EQ(ReadBig5(rs.dir.path() / "Coin.dog"), "2?0?0\r\n");
    EXPECT_EQ(rs.server->messagesStartingWith("AddCoinLogRemote"),
              std::vector<std::string>{"AddCoinLogRemote?0?90?5?0?95?R1?R2?OK"});
}

}  // namespace
}  // namespace ps::test
