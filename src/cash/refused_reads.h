// The reads of a coin or token line that are refused as a faulty line's (more reports than an
// acceptor can send, coins past what an acceptor told "off" had on its way): money that may have
// come, so each is written down, but a line stuck at it sends several a second for as long as it
// is faulty. The first of a line is written down whole at once; those after it are summed, with
// their count and money, into one line a minute. The sum is on disk in RefusedReads as each read
// comes, so a stop or a kill before its line loses none of it: the next start writes it down.
// Each sum carries a mark into its line; a start writes a sum it finds only when no line of the
// error log carries its mark, so a kill after the line and before the file's removal, or a file
// that cannot be removed, has it written down once.
// A refused read whose bytes wait in the open payment's journal is marked handled there only
// after its refusal is on record: the file keeps, in the same write as the refusal, where the
// journal stood and what it would have left of the line, so a start that finds the journal never
// marked the read hands only that to the live path, and a read is refused or credited, once.
// Its first read, said whole, goes through the file too, with a mark of its own; so do the lines
// of any other read written down, not credited, whose read waits there (the journal may hold more
// than the read, and marks it handled in a write of its own after them): a coin of no payment, a
// coin after a restart before any fee, a report inside noise or among a faulty line's errors.
// A line whose acceptor is told on again while its sums are open came right: the file says so,
// and a start holds what it hands over of that line to no faulty line's bound.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"

namespace ps {

class Station;

// One summed line a minute at most for each line and cause.
inline constexpr int64_t kRefusedSumMs = 60000;
inline constexpr const char* kRefusedReadsFile = "RefusedReads";

class RefusedReads {
  public:
    explicit RefusedReads(Station& station);
    ~RefusedReads();

    // One refused read of source's line ("MSComm5_OnComm", its port "MSComm5"). why: what was
    // refused, in the words of its line ("line sent more reports than a coin acceptor can");
    // counted: the count its reports carry, what: "coin" or "token"; money: what they are worth
    // (nullopt: a count that is no money); detail: the rest of the line when it is written down
    // whole (": \"CA1\\r...\""); kept: what of the read is not refused (a report of the coins
    // owed back), handed to the line again by a start that finds the refusal's read unmarked.
    void refused(std::string_view source, std::string_view line, std::string_view why, int counted,
                 std::string_view what, std::optional<int> money, std::string_view detail,
                 std::string_view kept = {});
    // A line of the error log: its number, source and description.
    struct LogLine {
        int number;
        std::string source, text;
    };
    // The lines of the error log that say what became of a report of line ("MSComm5") whose read
    // waits in the open payment's journal, not credited (a coin of no payment, a report inside
    // noise): they go through the file in one write, with where the journal stood, each as a
    // first refused read said whole, so a start that finds the read never marked writes each
    // line the log lacks and hands over only what the journal would have left of the line (the
    // reports of the read still to handle, set as CoinBytesLeft, and bytes after it). A read not
    // in the journal, or one line whose read's mark empties it: written down at once.
    // unlessDone: what a start writes down (if the log lacks it) when it finds these lines and
    // not done() after them: an act that follows them, such as a message to the car park.
    void writeDown(std::string_view line, const std::vector<LogLine>& lines,
                   const std::optional<LogLine>& unlessDone = std::nullopt);
    // The act of writeDown's unlessDone is over: a start no longer writes its line.
    void done();
    // The sums not yet written go to the error log now: the minute is over, the station stops or
    // has just started (sums a stopped station left).
    void writeSums();

    // What a stopped station left: read once, at the start's recovery of the open payment, before
    // anything of the start is written to the journal.
    void load();
    // The stopped station was summing refused reads of this line ("MSComm5") when it stopped,
    // and had not come right since.
    bool FaultyAtStop(std::string_view line) const {
        return faultyAtStop_.contains(std::string(line)) &&
               !rightAtStop_.contains(std::string(line));
    }
    // The line's acceptor is told on again with nothing of the line left unhandled: what the line
    // reads from now on is the payment's, no faulty line's, up to its next refused read. On disk
    // with the line's open sums, so a start that hands such bytes over holds them to no bound.
    void lineCameRight(std::string_view line);

  private:
    struct Sum {
        std::string source, why, what;
        bool hasMoney = false;
        int reads = 0, counted = 0, money = 0;
        std::string since;  // when its first read came, as the error log dates its lines
        bool left = false;  // a stopped station's, found at the start
        std::optional<int64_t> saidAtMs;  // its last line
        std::string mark;                 // carried by its line in the error log
    };
    // Where the journal stood at a line's last refused read, and what it would have left of it.
    struct Cover {
        std::string place, left;
        bool kept = false;  // found at the start, and the journal could not say it was refused
    };
    // A first read said whole (or a line of writeDown), between its record in the file and its
    // line; the lines of one writeDown are in the file together.
    struct Whole {
        std::string source, since, mark, text;
        int number = -2;
    };
    void loadCover(const std::vector<std::string>& f, int number);
    // The last place of each line the error log's refusals and coins of no payment carry (their
    // file could not be written), where the journal still holds bytes a stopped station read.
    void loadCoversInLog();
    // writeSums, the sum under coverKey's line carrying cover.
    void writeSums(const std::string& coverKey, const std::string& cover);
    void loadWhole(const std::vector<std::string>& f, int number, size_t bytes);
    // The lines said whole, through the file in one write when the journal holds their read; a
    // line that cannot read back from the file, or no file: each carries cover itself. True when
    // the file took them.
    bool sayWhole(const std::vector<LogLine>& lines, bool filed, const std::string& cover);
    static bool fits(const LogLine& line);
    // A line of the file not read back: said by where it stands and how long it is.
    void notReadBack(int number, size_t bytes, const std::string& whyNot);
    // A line of the file as a sum; nullopt with what is wrong with it.
    std::optional<Sum> sumOfLine(const std::string& line, std::string& whyNot) const;
    // Its line is in the error log already.
    bool onRecord(int number, const std::string& source, const std::string& since,
                  const std::string& markText) const;
    bool save();
    std::string sumText(const Sum& sum, const std::string& cover = {}) const;

    Station& station_;
    std::unique_ptr<Timer> timer_;
    std::map<std::string, Sum> sums_;      // by source and why
    std::map<std::string, Cover> covers_;  // by line
    std::vector<Whole> wholes_;
    std::optional<Whole> unlessDone_;  // in the file from writeDown to done()
    bool tidy_ = false;                // the file holds what is on record already
    bool loaded_ = false;
    bool rewrite_ = false;  // the file holds what a start found and must go once written
    std::set<std::string> faultyAtStop_, rightAtStop_;
    std::set<std::string> cameRight_;  // lines with open sums that came right since
};

}  // namespace ps
