// The short text reports of the coin acceptors and the counting hoppers. Their reports have no
// length, lead or end byte: the only thing fixed is that the third character carries a count.
// The port may hand a report over in pieces, so the bytes are gathered until the line has been
// quiet for a short gap and then handled as one report.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Station;

// At 9600 baud a character takes about 1 ms, so a report of a few characters is on the line
// within a few milliseconds. The devices count the coins that pass within their own reporting
// window into one report, so two reports never follow each other closer than this gap: what
// arrives before 50 ms of quiet is one report. It is also what a coin acceptor can send at most:
// one report in each 50 ms.
inline constexpr int kReportQuietGapMs = 50;
// A USB serial adapter holds what it received for up to 16 ms before it hands it on, and a
// report takes a few ms on the line: a report read after the port found the line empty may have
// left the device this long before that look.
inline constexpr int kLineHoldMs = 20;
// The serial driver and the scheduler hand bytes over later still: a pseudo-terminal here handed
// them over up to 21.5 ms late beside 8 busy loops. The allowance is more than twice that, so a
// loaded machine never makes an honest coin look like chatter; a chattering line needs far more
// (a burst of 8 reports is 350 ms of a coin acceptor's reports).
inline constexpr int kLineLateMs = 50;
// How long before the station found a line empty (drained it, or looked and found nothing) a
// report it reads next may have left the device.
inline constexpr int kLineSlackMs = kLineHoldMs + kLineLateMs;
// A line that sends without a quiet gap is handed over in reads of about this length, so a faulty
// device cannot hold a report back for ever. The length says nothing of the line: what the line
// could have sent in the time it had decides (ReportLine).
inline constexpr size_t kReportMaxBytes = 64;

// What the reader hands over: the bytes gathered up to a quiet gap (or up to kReportMaxBytes),
// and when each of the station's reads of the line that brought them came.
struct LineRead {
    struct Arrival {
        size_t end;    // where its bytes end in `bytes`
        int64_t atMs;  // on the loop's clock
        // The earliest the line may have sent these bytes: when the station drained the line
        // before or found it empty, whichever was later, less kLineSlackMs; nullopt when nothing
        // says: the first read of a start with no time of the station's last write, or bytes a
        // stopped station read and handed over.
        std::optional<int64_t> sinceMs;
        // Which of the reader's reads of the line brought them, counted from 1 (0: none counted,
        // bytes a stopped station read and handed over).
        uint64_t readNo = 0;
        // Bytes a stopped station read after its payment's off of the acceptor, before any on.
        bool afterOff = false;
    };
    std::string bytes;
    std::vector<Arrival> arrivals;
};

class TextReportReader {
  public:
    // name is the port's name ("MSComm1"); the handler gets each read.
    TextReportReader(Station& station, std::string name,
                     std::function<void(const LineRead&)> onRead);
    ~TextReportReader();

    SerialPort& port() { return *port_; }
    const std::string& name() const { return name_; }
    // Bytes read and not yet handled (waiting out their quiet gap).
    bool waiting() const { return !pending_.bytes.empty(); }
    // Bytes read, or on disk ahead of their receive event, and not yet handled.
    bool holdsUnhandled() const { return waiting() || onDiskAhead_ > 0; }
    // Reads what waits at the port now, before the station's next command to the device: what
    // a later read brings reached the port after this, and was sent no earlier than the wire's
    // own delay before it. Its bytes wait out their quiet gap as any read's.
    void readWaiting();
    // What was read and waits out its quiet gap is handled now, the gap cut short: the station is
    // about to change what its reports are credited to.
    void handleNow() {
        if (waiting()) quiet();
    }
    // How many reads of the line have brought bytes (LineRead::Arrival::readNo of the last).
    uint64_t reads() const { return reads_; }
    // A coin line: its bytes go into the open payment's journal as they arrive, before the quiet
    // gap, so a station stopped in the gap still has them at its next start.
    void keepBytesOnDisk() { onDisk_ = true; }
    // Bytes a stopped station read and never handled: handled now as the end of a gap would.
    // [afterOff.first, afterOff.second) of them it read after its payment's off of the acceptor.
    void replay(const std::string& bytes, std::pair<size_t, size_t> afterOff = {0, 0});
    // While this holds, a report whose gap has ended waits, its bytes on disk (the station is
    // still starting: the payment it takes back must be on the screen before a coin is credited
    // to it; or the hoppers are paying a change whose record must stay the journal's last word).
    void holdWhile(std::function<bool()> hold) { hold_ = std::move(hold); }

  private:
    void received();
    // Takes what the port holds into the pending read; false when nothing came.
    bool take();
    // The bytes as the system hands them to the port: a coin line's on disk at once.
    void arrived(std::string_view bytes);
    void quiet();
    // When the station last drained the line before a first read of this station.
    std::optional<int64_t> drainedBeforeFirst() const;

    Station& station_;
    std::string name_;
    std::function<void(const LineRead&)> onRead_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Timer> gap_;
    LineRead pending_;
    // When this station last drained the line: taken before the bytes were taken off the port.
    std::optional<int64_t> lastDrainedMs_;
    uint64_t reads_ = 0;
    bool onDisk_ = false;
    // Bytes on disk from their arrival that the receive event has not yet read.
    size_t onDiskAhead_ = 0;
    std::function<bool()> hold_;
};

// The n-th character (from 1) of text in the station's code page: a byte from 81 to FE and the
// byte after it make one character. Empty when the text is shorter.
std::string_view NthCharacter(std::string_view text, int n);
// The count a report carries in its third character; -1 when it is missing or not a digit.
int ReportDigit(std::string_view report);
// The longest report a coin or token acceptor sends, line end not counted: a few characters
// around the count. A longer piece between line ends is not a report.
inline constexpr size_t kCoinReportMaxBytes = 16;
// The start of a report waits this long for the rest of it; what comes later is another report.
inline constexpr int64_t kReportJoinMs = 1000;
// Reads with line errors that make a line faulty, when each follows the last within the window
// and no read of reports alone came between them.
inline constexpr int kLineFaultReads = 3;
inline constexpr int64_t kLineErrorWindowMs = 60000;
// A faulty line is good again with a read of reports alone that comes after the line was this
// long without a line error: noise at line speed never pauses so long, a coin after it does.
inline constexpr int64_t kLineRecoverQuietMs = 300;

// One read of a coin or token acceptor's line, cut at its line ends (CR or LF). A piece is a
// report when it is short text: printable characters of the station's code page and nothing
// else. A piece that is longer or holds other bytes is a line error.
struct ReportRead {
    std::vector<std::string> reports;  // in the order they came, line ends taken off
    std::vector<std::string> junk;     // pieces that plainly are not reports
    // Printable text with a report at its end ("#=~CA1"): noise glued in front of a report, the
    // coin written down, yet text is no line error.
    std::vector<std::string> glued;
    // The start of a report at the end of the read, too short yet to hold its count: kept
    // for the next read, which carries the rest of it.
    std::string rest;
};
ReportRead SplitReportRead(std::string_view read);

// The state of one acceptor's line across reads: a report cut across two reads is joined, and a
// line that keeps sending what is not a report is in fault until a read of reports alone comes
// after a quiet spell.
// A read is judged by what the line could have sent: an acceptor sends at most one report in
// kReportQuietGapMs, so the reports each of the station's reads brings must fit, one per gap,
// into the time since the station drained the line before or found it empty (LineRead::Arrival);
// the reports of earlier reads use their times up, but a read handed over with one report always
// can: it came after a quiet gap, and a coin acceptor's pace is one report a gap. A read that
// holds more is a line that
// chattered: none of it is credited, its whole reports are written down once as money, with the
// read's bytes, and it is a line error. Noise is a line error of its own: the whole reports beside
// it are read as they would be without it, and a report inside a piece of noise is written down
// as money that may have come.
class ReportLine {
  public:
    // What to do with one read.
    struct Outcome {
        std::vector<std::string> reports;    // to be handled as reports, in order
        std::vector<std::string> refused;    // reports in a read of a faulty line: logged only
        std::vector<std::string> chattered;  // whole reports in a read the line could not send
        std::string chatteredRead;           // and the bytes of that read
        // Pieces of noise with a report inside ("\x00\xFFCA1"), and those reports.
        std::vector<std::string> noisyPieces, noisyReports;
        // The start of a report that waited too long for its rest, and the piece of this read
        // that may have been the rest (empty when the read began with a report of its own). It
        // joins nothing: with its rest it may read as a report, money that may have come.
        std::string staleStart, staleRest;
        std::vector<std::string> staleReports;
        std::string junk;         // the noise of the read that holds no report
        bool logJunk = false;     // a line error worth its own log line
        bool faultFound = false;  // this read made the line faulty
        bool switchOff = false;   // the acceptor is to be switched off now
        bool goodAgain = false;   // this read ended a fault
        int junkReads = 0;        // reads with line errors before it ended
    };
    Outcome take(const LineRead& read, int64_t nowMs);
    // The acceptor was switched on: a line still in fault is switched off again at its next
    // line error.
    void switchedOn() { offSent_ = false; }
    // A fee opened a payment: the line errors of the idle station count nothing against the
    // driver's coins. Gives the reads with line errors of a fault it ends (0: none).
    int paymentOpens();
    bool fault() const { return fault_; }

  private:
    // False when the reports the read's arrivals brought are more than the line could send;
    // bytes are the read's, after what an earlier read left of a report.
    bool couldSend(const LineRead& read, std::string_view bytes);

    std::string held_;  // the start of a report cut at the end of the last read
    int64_t heldAtMs_ = 0;
    int junk_ = 0;            // reads with line errors since the last read of reports alone
    int64_t lastJunkMs_ = 0;  // when the station drained the last read with a line error
    bool fault_ = false;
    bool offSent_ = false;
    // The earliest the line could have sent its next report, given those it brought.
    std::optional<int64_t> nextReportMs_;
};

// When a report of a read may have left the device, and which read brought it.
struct ReportSent {
    std::optional<int64_t> fromMs;  // the earliest (nullopt: no one kept its time)
    uint64_t readNo = 0;            // its arrival's (LineRead::Arrival::readNo)
    bool afterOff = false;          // its arrival's (LineRead::Arrival::afterOff)
};
// For each of a read's whole reports (its first reports.size()): the earliest it may have left the
// device, from the time its arrival's bytes could have been sent, and after the one before it by
// as many of an acceptor's gaps as that one counted coins, at an acceptor's pace (one coin a gap;
// a read faster than one report a gap is chatter, never credited). A report whose arrival's time
// no one kept has none, nor has any report of a read with no arrival.
std::vector<ReportSent> EarliestSends(const LineRead& read,
                                      const std::vector<std::string>& reports);

// Hands the reports of one read of a money line (port "MSComm5") to handle one by one, each
// marked handled with its own credit: a station stopped between two reports of one read credits
// at its next start the reports not yet credited, and only those.
void HandleEachReport(Station& station, std::string_view port,
                      const std::vector<std::string>& reports,
                      const std::function<void(size_t)>& handle);

// The log lines of one read's outcome: what is the device's handler ("MSComm5_OnComm"), port
// its port, what "coin" or "token", countValue the dollars one count of a report is worth (0:
// a count that is no money).
void LogReportLine(Station& station, std::string_view handler, std::string_view port,
                   std::string_view what, int countValue, const ReportLine::Outcome& outcome);
// A fee opened a payment on a line in fault at idle: the line's log says it is good again.
void SayLineCleanForPayment(Station& station, std::string_view handler, std::string_view what,
                            int junkReads);

}  // namespace ps
