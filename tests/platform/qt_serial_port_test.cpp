// The Qt serial port over a pseudo-terminal: the test holds the master end as the device, the
// station's port opens the slave through the [Ports] mapping of Platform.ini.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::Count;
using test::RunFor;
using test::WaitFor;

constexpr int kPtyCom = 5;
constexpr int kMissingCom = 9;
constexpr int kLinkedCom = 11;  // reached through a link in the test's folder

class QtSerialPortTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::ofstream(dir.path() / "Platform.ini")
            << "[Ports]\nCOM" << kPtyCom << "=" << ::ttyname(slave_) << "\nCOM" << kMissingCom
            << "=/dev/no-such-device\nCOM" << kLinkedCom << "=" << linkPath().string() << "\n";
        platform = MakeQtPlatform(dir.path());
        port = platform->createSerialPort();
        port->setCommPort(kPtyCom);
    }
    void TearDown() override {
        port.reset();
        ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }

    std::filesystem::path linkPath() const { return dir.path() / "coin-line"; }
    // Points the link at a device path.
    void linkTo(const std::string& device) {
        std::filesystem::remove(linkPath());
        std::filesystem::create_symlink(device, linkPath());
    }

    // The device sends.
    void deviceSends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the device has received so far.
    std::string deviceReceived() {
        char buf[256];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) fromStation_.append(buf, n);
        return fromStation_;
    }

    test::TempDir dir;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<SerialPort> port;
    int master_ = -1, slave_ = -1;
    std::string fromStation_;
};

// Binary bytes, the way the cash devices frame them: STX, NUL, high bytes, ETX.
const std::string kFrame("\x02\x41\x00\xff\x80\x03", 6);

TEST_F(QtSerialPortTest, BytesFromTheDeviceReachTheReceiveCallback) {
    std::string received;
    int events = 0;
    port->setRThreshold(1);
    port->onReceive([&] {
        ++events;
        received += port->readAll();
    });
    ASSERT_TRUE(port->open());
    EXPECT_TRUE(port->isOpen());

    deviceSends(kFrame);
    ASSERT_TRUE(WaitFor(platform->loop(), [&] { return received.size() >= kFrame.size(); }));
    EXPECT_EQ(received, kFrame);
    EXPECT_GE(events, 1);
    EXPECT_EQ(port->inBufferCount(), 0u);
}

// A key handled with a delay waits inside the receive callback; what the device sends meanwhile
// (the metal keypad's next code) is announced, not held back until the device sends again.
TEST_F(QtSerialPortTest, BytesArrivingWhileTheCallbackWaitsAreAnnounced) {
    std::string received;
    int events = 0;
    port->setRThreshold(1);
    port->onReceive([&] {
        received += port->readAll();
        if (++events != 1) return;
        deviceSends("1234\r");
        EventLoop& loop = platform->loop();
        const int64_t until = loop.monotonicMs() + 300;
        while (loop.monotonicMs() < until) loop.waitUntil(until);
    });
    ASSERT_TRUE(port->open());

    deviceSends("i");
    ASSERT_TRUE(WaitFor(platform->loop(), [&] { return received == "i1234\r"; }));
    EXPECT_EQ(events, 2);
}

// The bytes reach the arrival hook inside the read that took them off the line, before the
// receive event's turn of the loop (a coin line's journal writes them there), once each; the
// receive event still hands them over.
TEST_F(QtSerialPortTest, BytesReachTheArrivalHookBeforeTheReceiveEvent) {
    std::string arrived, received;
    std::vector<std::string> order;
    port->setRThreshold(1);
    port->onArrival([&](std::string_view bytes) {
        arrived += bytes;
        order.push_back("arrival");
    });
    port->onReceive([&] {
        received += port->readAll();
        order.push_back("receive");
    });
    ASSERT_TRUE(port->open());
    // A handler of the loop due before the receive event: the bytes are in hand before it runs.
    platform->loop().post([&] { order.push_back("other"); });
    deviceSends(kFrame);
    ASSERT_TRUE(WaitFor(platform->loop(), [&] { return received.size() >= kFrame.size(); }));
    EXPECT_EQ(arrived, kFrame);
    EXPECT_EQ(received, kFrame);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front() == "other" ? order[1] : order.front(), "arrival");
    EXPECT_EQ(order.back(), "receive");
}

TEST_F(QtSerialPortTest, WithoutAReceiveThresholdBytesWaitInTheBuffer) {
    int events = 0;
    port->onReceive([&] { ++events; });
    ASSERT_TRUE(port->open());
    deviceSends(kFrame);
    ASSERT_TRUE(WaitFor(platform->loop(), [&] { return port->inBufferCount() == kFrame.size(); }));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(port->readAll(), kFrame);
    EXPECT_EQ(port->inBufferCount(), 0u);

    deviceSends("xyz");
    ASSERT_TRUE(WaitFor(platform->loop(), [&] { return port->inBufferCount() == 3; }));
    port->clearInput();
    EXPECT_EQ(port->inBufferCount(), 0u);
    EXPECT_EQ(port->readAll(), "");
}

TEST_F(QtSerialPortTest, WhatTheStationWritesReachesTheDevice) {
    ASSERT_TRUE(port->open());
    EXPECT_TRUE(port->write(kFrame));
    EXPECT_TRUE(port->write("second"));
    ASSERT_TRUE(
        WaitFor(platform->loop(), [&] { return deviceReceived().size() >= kFrame.size() + 6; }));
    EXPECT_EQ(deviceReceived(), kFrame + "second");
}

// A pseudo-terminal runs 8 data bits without parity and has no modem lines whatever is asked: one
// line says so once, as expected with nothing to do, however the port reaches the device, and the
// port works as it is. No line of a setting not taken is left for a demo user to puzzle over.
TEST_F(QtSerialPortTest, APseudoTerminalIsSaidOnceAsExpectedAndThePortWorks) {
    struct Case {
        const char* how;
        int com;
        bool throughLink;
    };
    const Case cases[] = {
        {"by its own name", kPtyCom, false},
        {"through a link of the site's", kLinkedCom, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.throughLink) linkTo(::ttyname(slave_));
        fromStation_.clear();
        auto platform2 = MakeQtPlatform(dir.path());
        auto line = platform2->createSerialPort();
        line->setCommPort(c.com);
        testing::internal::CaptureStderr();
        line->setSettings("9600,E,7,1");
        line->setRThreshold(1);
        std::string received;
        line->onReceive([&] { received += line->readAll(); });
        ASSERT_TRUE(line->open());
        line->close();
        ASSERT_TRUE(line->open()) << "a reopened port does not fail on the same setting";
        line->setRts(true);
        deviceSends("ok");
        const bool arrived = WaitFor(platform2->loop(), [&] { return received == "ok"; });
        const bool wrote = line->write("go");
        const bool reached = WaitFor(platform2->loop(), [&] { return deviceReceived() == "go"; });
        const std::string console = testing::internal::GetCapturedStderr();

        EXPECT_TRUE(arrived);
        EXPECT_TRUE(wrote);
        EXPECT_TRUE(reached);
        EXPECT_EQ(Count(console, "a pseudo-terminal"), 1u) << console;
        EXPECT_EQ(Count(console, "has no modem lines"), 1u) << console;
        EXPECT_EQ(Count(console, "nothing needs doing"), 1u) << console;
        EXPECT_EQ(Count(console, "not taken"), 0u) << console;
        EXPECT_NE(console.find("COM" + std::to_string(c.com) + " ("), std::string::npos)
            << "the line names the port: " << console;
        // Without modem lines the inputs read as off and the outputs keep what the station set.
        EXPECT_FALSE(line->cts());
        EXPECT_FALSE(line->dsr());
        EXPECT_FALSE(line->cd());
        EXPECT_TRUE(line->rts());
        line->close();
    }
}

// A simulated site has several pseudo-terminals: the station says so once, not once for each of
// them, nor again for a port opened anew on the same device.
TEST_F(QtSerialPortTest, PseudoTerminalsWithoutModemLinesAreSaidOnce) {
    int master2 = -1, slave2 = -1;
    ASSERT_EQ(::openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
    std::ofstream(dir.path() / "Platform.ini")
        << "[Ports]\nCOM" << kPtyCom << "=" << ::ttyname(slave_) << "\nCOM6=" << ::ttyname(slave2)
        << "\n";
    auto station = MakeQtPlatform(dir.path());
    testing::internal::CaptureStderr();
    for (int com : {kPtyCom, 6, kPtyCom}) {
        auto p = station->createSerialPort();
        p->setCommPort(com);
        p->setSettings("9600,E,8,1");
        EXPECT_TRUE(p->open()) << "COM" << com;
        p->close();
    }
    const std::string console = testing::internal::GetCapturedStderr();
    ::close(slave2);
    ::close(master2);
    EXPECT_EQ(Count(console, "has no modem lines"), 1u) << console;
    EXPECT_EQ(Count(console, "not taken"), 0u) << console;
}

TEST_F(QtSerialPortTest, APortThatCannotOpenSaysSoAndStaysClosed) {
    struct Case {
        const char* what;
        int com;
        const char* settings;
    };
    const Case cases[] = {
        {"settings that are not of the form 9600,N,8,1", kPtyCom, "9600;N;8;1"},
        {"a mapped device that does not exist", kMissingCom, "9600,N,8,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = platform->createSerialPort();
        p->setCommPort(c.com);
        p->setSettings(c.settings);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(p->open());
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(p->isOpen());
        EXPECT_FALSE(p->write("x"));
        EXPECT_NE(console.find("COM" + std::to_string(c.com)), std::string::npos) << console;
    }
}

// A device that stops reading (a printer out of paper holds its buffer) fills the line: the port
// stays open and what was written goes out once the device reads again. A device that hangs up
// (unplugged) is closed.
TEST_F(QtSerialPortTest, AFullDeviceIsBusyAndAGoneOneIsClosed) {
    ASSERT_TRUE(port->open());
    testing::internal::CaptureStderr();
    // Small writes, each pushed out at once, until the line takes no more.
    const std::string piece(200, 'p');
    size_t written = 0;
    EventLoop& loop = platform->loop();
    for (int i = 0; i < 5000 && port->isOpen(); ++i) {
        port->write(piece);
        written += piece.size();
        const int64_t until = loop.monotonicMs() + 1;
        loop.waitUntil(until);
        if (port->outBufferCount() > 4 * piece.size()) break;
    }
    // A few more while it is full, each a refused write on the line.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(port->write("q"));
        ++written;
        RunFor(loop, 20);
    }
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(port->isOpen()) << console;
    EXPECT_EQ(console.find("device lost"), std::string::npos) << console;
    EXPECT_NE(console.find("busy: "), std::string::npos) << "the line never filled: " << console;
    // The device reads again: everything arrives.
    EXPECT_TRUE(WaitFor(
        loop, [&] { return deviceReceived().size() == written; }, 10000))
        << deviceReceived().size() << " of " << written;

    // Unplugged: the port closes.
    ::close(master_);
    master_ = -1;
    port->write("gone");
    EXPECT_TRUE(WaitFor(loop, [&] { return !port->isOpen(); }));
}

// A coin acceptor's line is only listened to: when its device hangs up, the port closes with one
// line on the console, the station writing nothing meanwhile, and the line is read no more.
TEST_F(QtSerialPortTest, ALineThatHangsUpWhileOnlyListenedToIsClosedAndSaidOnce) {
    port->setRThreshold(1);
    int receives = 0;
    port->onReceive([&] {
        ++receives;
        port->readAll();
    });
    ASSERT_TRUE(port->open());
    deviceSends("CA1\r");
    EventLoop& loop = platform->loop();
    ASSERT_TRUE(WaitFor(loop, [&] { return receives == 1; }));
    testing::internal::CaptureStderr();
    ::close(master_);
    master_ = -1;
    EXPECT_TRUE(WaitFor(
        loop, [&] { return !port->isOpen(); }, 1000));
    RunFor(loop, 200);
    const std::string console = testing::internal::GetCapturedStderr();
    size_t said = 0;
    for (size_t at = 0; (at = console.find("device lost", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << console;
    EXPECT_EQ(receives, 1);
}

// A device that hangs up is told to the station once, with its port closed; the station's next
// open finds a new device at the same path (a new pseudo-terminal behind the same link) and reads
// it, and fails while nothing is there.
TEST_F(QtSerialPortTest, ALostLineIsToldOnceAndOpensAgainOnceItsDeviceIsBack) {
    int firstMaster = -1, firstSlave = -1;
    ASSERT_EQ(::openpty(&firstMaster, &firstSlave, nullptr, nullptr, nullptr), 0);
    linkTo(::ttyname(firstSlave));
    ::close(firstSlave);
    auto line = platform->createSerialPort();
    line->setCommPort(kLinkedCom);
    line->setRThreshold(1);
    std::string heard;
    line->onReceive([&] { heard += line->readAll(); });
    int lost = 0;
    line->onLost([&] { ++lost; });
    ASSERT_TRUE(line->open());

    EventLoop& loop = platform->loop();
    testing::internal::CaptureStderr();
    ::close(firstMaster);
    EXPECT_TRUE(WaitFor(
        loop, [&] { return lost > 0; }, 1000));
    RunFor(loop, 200);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(line->isOpen());

    linkTo((dir.path() / "nothing").string());
    EXPECT_FALSE(line->open());
    testing::internal::GetCapturedStderr();

    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    linkTo(::ttyname(slave));
    ASSERT_TRUE(line->open());
    ASSERT_EQ(::write(master, "CA1\r", 4), 4);
    EXPECT_TRUE(WaitFor(loop, [&] { return heard == "CA1\r"; }));
    EXPECT_EQ(lost, 1);
    line.reset();
    ::close(slave);
    ::close(master);
}

TEST_F(QtSerialPortTest, OpeningAnOpenPortFailsAndAClosedPortWritesNothing) {
    ASSERT_TRUE(port->open());
    EXPECT_FALSE(port->open());
    EXPECT_TRUE(port->isOpen());
    port->close();
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(port->write("lost"));
    port->close();  // closing twice is harmless
}

}  // namespace
}  // namespace ps
