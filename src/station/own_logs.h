// The station's own log files: the daily error log and the payment logs. A line the disk does not
// take is kept in memory, in order, for its file, and written before any newer line of that file
// once the disk takes it again: at the next line for that file, and at a retry every second, so
// it comes even when nothing else is written. The console says once for each cause that a log
// cannot be written, and once more when every line it kept is out. Kept lines beyond a bound are
// dropped, and a line says in their place how many.
//
// A money write-down (change not paid, owed, uncertain, not credited) is also kept in the reserve
// (core/write_down_reserve.h) before its line is written, so that it survives a kill while the
// disk stays full: a start writes what the reserve holds and its log does not, once. The restart's
// questions about earlier write-downs are answered from the reserve too. A reserve that cannot be
// made at the start is tried again every second until it can, so that it is there before the disk
// fills.
//
// What the reserve must keep because a restart may still ask for it is the payments' to say:
// reporting tells the reserve while it lives (reserve().whileAsked); until it does, and once it
// has gone, every write-down is taken as asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/write_down_reserve.h"
#include "platform/clock.h"
#include "station/subsystem.h"

namespace ps {

class Timer;

class OwnLogs : public Subsystem {
  public:
    // What the lines kept in memory may hold at most, money write-downs apart (never dropped).
    static constexpr size_t kMaxKeptBytes = 1 << 20;

    explicit OwnLogs(Station& station);
    ~OwnLogs() override;

    // At the start, before anything else is written: the reserve is made or read, and the
    // write-downs a stopped station left in it that their logs do not hold are written first.
    // What it cannot be made for (no room, a link in its place) is said once for each cause, and
    // it is tried again at every retry.
    void OpenReserve();

    // One line of the day's error log. writeDown: a money write-down. True when it is in the
    // log now (not only kept).
    bool ErrorLine(int number, std::string_view source, std::string_view description,
                   bool writeDown);
    // One line of a payment log file; false when it is only kept, with why in reason.
    bool PaymentLogLine(const std::filesystem::path& file, const std::string& line,
                        std::string& reason);

    // The open payment's journal went down, or came back: the reserve keeps which write-downs
    // came in between.
    void JournalDown();
    void JournalBack();

    // The restart's questions, answered from the reserve (and from whole lines of the error log
    // only where the reserve cannot know: made at this start, or out of room). A write-down of
    // this number, source and description was made for the error log of day (yyMMdd).
    bool WrittenDown(std::string_view day, int number, std::string_view source,
                     std::string_view description);
    // A write-down of this number and source whose description ends with ending (a mark only
    // its own line carries) is on record: in the reserve whatever its day, kept for its log, or
    // in a whole line of the error log of one of days (yyMMdd), whether or not the reserve says
    // it holds every write-down (it empties once all it holds is in its logs).
    bool WrittenDownEnding(int number, std::string_view source, std::string_view ending,
                           const std::vector<std::string>& days);
    // The texts (source and description) of the write-downs of these numbers that hold part,
    // oldest first: whole lines of the error logs of days (yyMMdd, oldest first), then those the
    // reserve or memory holds that no log has yet.
    std::vector<std::string> WriteDownsHolding(const std::vector<int>& numbers,
                                               std::string_view part,
                                               const std::vector<std::string>& days);
    // How many write-downs of this number and description (and source, unless empty) were made
    // since the journal last went down, while it has not come back.
    int WrittenDownSinceJournalDown(int number, std::string_view source,
                                    std::string_view description);

    // Lines kept in memory, for every file.
    size_t KeptLines() const;
    WriteDownReserve& reserve() { return reserve_; }

  private:
    enum class Log { Error, Payment };
    struct Line {
        std::string text;
        bool writeDown = false;
        std::optional<uint64_t> seq;  // its record in the reserve
        std::string day;
        size_t sourceAt = 0, sourceSize = 0;
        // In place of lines dropped: how many, and when the first was.
        int lost = 0;
        DateTime lostAt{};
    };
    struct File {
        Log log = Log::Error;
        std::deque<Line> lines;
    };

    void openReserve();
    // Said on the console and in the error log.
    void sayOfReserve(const std::string& what);
    bool write(const std::filesystem::path& file, Log log, Line line, std::string& reason);
    // Writes the file's kept lines, oldest first, until one is refused; true when none is left.
    bool flush(const std::filesystem::path& file, File& kept, std::string& reason);
    bool writeLine(const std::filesystem::path& file, Line& line, std::string& reason);
    void keep(const std::filesystem::path& file, Log log, Line line);
    void retry();
    bool anyKept(Log log) const;
    // Said on the console once for each cause, and once when the log is written again.
    void failed(Log log, const std::filesystem::path& file, const std::string& reason);
    void writtenAgain(Log log, const std::filesystem::path& file);
    std::string lostLine(Log log, const Line& marker) const;

    std::map<std::filesystem::path, File> kept_;
    size_t keptBytes_ = 0;
    std::map<Log, std::string> failing_;
    WriteDownReserve reserve_;
    bool reserveOpened_ = false;
    std::optional<std::string> reserveFailing_;  // why it cannot be used, as last said
    std::unique_ptr<Timer> retry_;
};

}  // namespace ps
