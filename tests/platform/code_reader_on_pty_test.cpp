// The serial code reader on the real platform, its port a pseudo-terminal. A read reaches the
// station as a queued call: a return to idle that runs after a driver's code came in and before
// that call must leave the code to it. Only a reader that was handling a code has its waiting
// bytes emptied at the return to idle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error_log.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "sim/pty/pty_device_line.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/station_fixture.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

using test::RunFor;
using test::WaitFor;

// A second descriptor on the reader's line, never read: it says when the code's bytes are on the
// line, waiting for the station's port.
class LineProbe {
  public:
    explicit LineProbe(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY)) {}
    ~LineProbe() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool waitForBytes() const {
        pollfd p{fd_, POLLIN, 0};
        return fd_ >= 0 && ::poll(&p, 1, static_cast<int>(test::kWaitLimitMs)) == 1;
    }

  private:
    int fd_;
};

TEST(CodeReaderOnPty, AReturnToIdleLeavesACodeNotYetAnnouncedToItsRead) {
    struct Case {
        const char* what;
        bool busy;         // the reader was handling a code when the station returned to idle
        bool codeArrives;  // the waiting code reaches Lab_InPut
    };
    const Case cases[] = {
        {"reader free: the next driver's code", false, true},
        {"reader busy: what it held is emptied", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        sim::PtyDeviceLine reader;
        ASSERT_TRUE(reader.ok());
        std::ofstream(dir.path() / "Platform.ini")
            << "[Ports]\nCOM21=" << reader.slavePath() << "\n";
        // 192.0.2.1 is a documentation address that is never routed.
        test::WriteBig5(dir.path() / "Client.ini",
                        "[Server]\nIP=192.0.2.1\n[Client]\nMachineID=1\nCardReader=21\nStrMin=4\n");
        auto platform = MakeQtPlatform(dir.path());
        EventLoop& loop = platform->loop();
        Station st(*platform, dir.path());
        st.CreateWorkingFolders();
        st.LoadSettings();
        st.devices().OpenSerialDevices();
        ASSERT_TRUE(st.ui().MSComm4().isOpen());
        std::vector<std::string> typed;  // what the reader typed into Lab_InPut
        st.screen().onChange("Lab_InPut", Prop::Caption, [&] {
            const std::string caption = st.screen()["Lab_InPut"].caption();
            if (!caption.empty()) typed.push_back(caption);
        });
        st.state().gCardReaderBusy = c.busy;

        // The return to idle is due with the code's bytes on the line: in the loop's next pass
        // the port takes the bytes and queues their announcement, then the due reset runs, before
        // that announcement.
        auto reset = loop.createTimer("return to idle");
        reset->setInterval(20);
        reset->onTick([&] {
            reset->setEnabled(false);
            st.ui().OnReturnToIdle();
        });
        LineProbe probe(reader.slavePath());
        reset->setEnabled(true);
        reader.send("GOOD1234\r\n");
        ASSERT_TRUE(probe.waitForBytes());
        // The loop stands still here, as a station busy elsewhere does, until the reset is due.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_TRUE(WaitFor(loop, [&] { return !reset->enabled(); }));
        RunFor(loop, 500);

        const std::string log = test::ReadBig5(ErrorLogPath(dir.path(), loop.now()));
        if (c.codeArrives) {
            EXPECT_EQ(typed, std::vector<std::string>{"GOOD1234"});
            EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
        } else {
            EXPECT_TRUE(typed.empty());
            EXPECT_NE(log.find("code reader input dropped at the return to idle (10 bytes)"),
                      std::string::npos)
                << log;
        }
    }
}

}  // namespace
}  // namespace ps
