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
// Its first read, said whole, goes through the file too, with a mark of its own; so does a coin
// of no payment whose read waits there (the journal may hold bytes past the read, and marks it
// handled in a write of its own after the coin's line).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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
    // A line of the error log (number, source) that says what became of a report of line
    // ("MSComm5") whose read waits in the open payment's journal: a coin of no payment. It goes
    // through the file, with where the journal stood, as a first refused read said whole, so a
    // start that finds the read never marked writes the line if the log lacks it and hands over
    // only the rest of the line's bytes. A read not in the journal, or one whose mark empties
    // it: written down at once.
    void writeDown(int number, std::string_view source, std::string_view line,
                   const std::string& text);
    // The sums not yet written go to the error log now: the minute is over, the station stops or
    // has just started (sums a stopped station left).
    void writeSums();

    // What a stopped station left: read once, at the start's recovery of the open payment, before
    // anything of the start is written to the journal.
    void load();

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
    // line.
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
    // The line said whole, through the file when the journal holds its read.
    void sayWhole(int number, std::string_view source, const std::string& text, bool filed,
                  const std::string& cover);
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
    std::optional<Whole> whole_;
    bool tidy_ = false;  // the file holds what is on record already
    bool loaded_ = false;
    bool rewrite_ = false;  // the file holds what a start found and must go once written
};

}  // namespace ps
