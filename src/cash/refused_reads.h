// The reads of a coin or token line that are refused as a faulty line's (more reports than an
// acceptor can send, coins past what an acceptor told "off" had on its way): money that may have
// come, so each is written down, but a line stuck at it sends several a second for as long as it
// is faulty. The first of a line is written down whole at once; those after it are summed, with
// their count and money, into one line a minute. The sum is on disk in RefusedReads as each read
// comes, so a stop or a kill before its line loses none of it: the next start writes it down.
// Each sum carries a mark into its line; a start writes a sum it finds only when no line of the
// error log carries its mark, so a kill after the line and before the file's removal, or a file
// that cannot be removed, has it written down once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

    // One refused read of source's line ("MSComm5_OnComm"). why: what was refused, in the words
    // of its line ("line sent more reports than a coin acceptor can"); counted: the count its
    // reports carry, what: "coin" or "token"; money: what they are worth (nullopt: a count that is
    // no money); detail: the rest of the line when it is written down whole (": \"CA1\\r...\"").
    void refused(std::string_view source, std::string_view why, int counted, std::string_view what,
                 std::optional<int> money, std::string_view detail);
    // The sums not yet written go to the error log now: the minute is over, the station stops or
    // has just started (sums a stopped station left).
    void writeSums();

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
    void load();
    // A line of the file as a sum; nullopt with what is wrong with it.
    std::optional<Sum> sumOfLine(const std::string& line, std::string& whyNot) const;
    // Its line is in the error log already.
    bool onRecord(const Sum& sum) const;
    bool save();
    std::string sumText(const Sum& sum) const;

    Station& station_;
    std::unique_ptr<Timer> timer_;
    std::map<std::string, Sum> sums_;  // by source and why
    bool loaded_ = false;
    bool rewrite_ = false;  // the file holds what a start found and must go once written
};

}  // namespace ps
