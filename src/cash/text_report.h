// The short text reports of the coin acceptors and the counting hoppers. Their reports have no
// length, lead or end byte: the only thing fixed is that the third character carries a count.
// The port may hand a report over in pieces, so the bytes are gathered until the line has been
// quiet for a short gap and then handled as one report.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Station;

// At 9600 baud a character takes about 1 ms, so a report of a few characters is on the line
// within a few milliseconds. The devices count the coins that pass within their own reporting
// window into one report, so two reports never follow each other closer than this gap: what
// arrives before 50 ms of quiet is one report.
inline constexpr int kReportQuietGapMs = 50;
// A line that chatters without a quiet gap is cut into reports of this length, so a faulty
// device cannot hold a report back for ever.
inline constexpr size_t kReportMaxBytes = 64;

class TextReportReader {
  public:
    // name is the port's name ("MSComm1"); the handler gets each whole report.
    TextReportReader(Station& station, std::string name,
                     std::function<void(const std::string&)> onReport);
    ~TextReportReader();

    SerialPort& port() { return *port_; }
    // A coin line: its bytes go into the open payment's journal as they arrive, before the quiet
    // gap, so a station stopped in the gap still has them at its next start.
    void keepBytesOnDisk() { onDisk_ = true; }
    // Bytes a stopped station read and never handled: handled now as the end of a gap would.
    void replay(const std::string& bytes);
    // While this holds, a report whose gap has ended waits (the station is still starting: the
    // payment it takes back must be on the screen before a coin is credited to it).
    void holdWhile(std::function<bool()> hold) { hold_ = std::move(hold); }

  private:
    void received();
    void quiet();

    Station& station_;
    std::string name_;
    std::function<void(const std::string&)> onReport_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Timer> gap_;
    std::string pending_;
    bool onDisk_ = false;
    std::function<bool()> hold_;
};

// The n-th character (from 1) of text in the station's code page: a byte from 81 to FE and the
// byte after it make one character. Empty when the text is shorter.
std::string_view NthCharacter(std::string_view text, int n);
// The count a report carries in its third character; -1 when it is missing or not a digit.
int ReportDigit(std::string_view report);
// A coin acceptor's report as the device sends it: two letters, the count as one digit and the
// carriage return that ends it (a line feed may follow; a report read before its end came counts
// too). Noise on the line, a torn or joined report is anything else: its third byte may well be a
// digit, and it is never money.
bool IsCoinReportForm(std::string_view report);

}  // namespace ps
