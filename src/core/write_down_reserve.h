// The reserve of money write-downs: the file ErrReserve in the program folder, zero-filled blocks
// the station takes while the disk has room, so that writing into it needs no new block on a full
// disk. A money write-down (change not paid, owed, uncertain, not credited) is kept in it, synced
// like the open payment's journal, before its line goes into the error log, with the place in that
// log the line goes to; a start finds each line its place does not hold and writes it then, once.
// It also says when the open payment's journal went down and came back: a restart tells from it,
// not from the error log (where outside text is written too), which write-downs were made that the
// journal could not record.
//
// It is made as soon as the disk has room for it, at the start or later. One made late, or found
// cut short or holding junk, says so in a "gap" record: it does not hold every write-down made
// before it, and a restart looks for those in the error log as well.
//
// Records (core/journal_record.h), one after the other from the start of the file, zeros after the
// last: "kept" (number, day, place or "-", where the source begins in the line, its length, the
// line), "going" (number, place), "down", "back", "gap", and "full" once no more fits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_log.h"

namespace ps {

class WriteDownReserve {
  public:
    static constexpr uint64_t kSize = 64 * 1024;
    // No more than this is read of one found larger than the station makes it: what lies past
    // it is no record of the station's (a file grown or planted there).
    static constexpr uint64_t kReadLimit = 16 * kSize;

    struct WriteDown {
        uint64_t seq = 0;
        std::string day;   // yyMMdd: the error log it belongs in
        std::string line;  // the whole line as the error log has it
        size_t sourceAt = 0;
        size_t sourceSize = 0;
        std::optional<uint64_t> at;  // where in that log it was last written, or about to be
        bool written = false;        // its line is in that log
        std::string_view source() const;
        std::string_view description() const;
        SourceSpan span() const { return {sourceAt, sourceSize}; }
    };

    explicit WriteDownReserve(std::filesystem::path home);
    ~WriteDownReserve();
    WriteDownReserve(const WriteDownReserve&) = delete;
    WriteDownReserve& operator=(const WriteDownReserve&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // Made with its blocks when missing and the disk has room, read when there (a start finds
    // which lines are in their error logs). Never through a symbolic link, never onto anything but
    // a regular file. False, with the errno in error and why() saying it, when it cannot be used;
    // it may be tried again. An open after one that failed is late: it says so in a "gap" record.
    bool open(int& error);
    bool usable() const { return fd_ >= 0; }
    // Why the last open failed: what the system said, or that the file is a link or not a file.
    const std::string& why() const { return why_; }
    // What the last open found wrong and mended (cut short, junk after the last record), or empty.
    const std::string& damage() const { return damage_; }
    // It holds every write-down made on this program folder since it was made: it was there when
    // the station started, whole, and it never ran out of room.
    bool complete() const { return usable() && !madeNow_ && !full_ && !gap_; }
    // What it holds, oldest first.
    const std::vector<WriteDown>& writeDowns() const { return writeDowns_; }

    // A write-down on disk before its line goes into the error log of its day at offset at (none:
    // it waits behind lines kept in memory). Nullopt when the reserve does not take it. The line's
    // source is sourceSize bytes at sourceAt; its description is the rest.
    std::optional<uint64_t> keep(const std::string& day, const std::string& line, size_t sourceAt,
                                 size_t sourceSize, std::optional<uint64_t> at);
    // Its line is about to go into its log at offset at: on disk first.
    bool going(uint64_t seq, uint64_t at);
    // Its line is in its log.
    void written(uint64_t seq);

    // The open payment's journal went down, or came back.
    void journalDown();
    void journalBack();
    // The write-downs made since the journal last went down, while it has not come back.
    std::vector<const WriteDown*> sinceJournalDown() const;

    // What a restart may still look up: a write-down it holds is not dropped while this says so.
    void whileAsked(std::function<bool(const WriteDown&)> asked) { asked_ = std::move(asked); }
    // Everything it holds may still be asked for: no payment says what it will not ask.
    void whileAllAsked() {
        whileAsked([](const WriteDown&) { return true; });
    }

  private:
    // Its blocks, where the file has fewer: zeros written, not a hole.
    bool fill(int fd, uint64_t had, bool existed, int& error);
    // What a cut left after the last whole record is cleared, so a record written there later
    // never runs into the rest of an older one; anything else there is said as damage.
    void clearTail(std::string_view bytes);
    // Room for bytes more, with what is kept at the end for the mark that nothing more fits.
    bool roomFor(uint64_t bytes) const { return end_ + bytes + kFullRoom <= size_; }
    // A record without a line; false (and marked full where it can) when it does not fit.
    bool mark(std::string_view event);
    void journalIs(bool down);
    bool append(const std::string& record);
    // Zeros from the last record to the end: what a cut left after it never reads as a record.
    bool clearFrom(uint64_t from, uint64_t to);
    // Makes room by emptying it, when every line it holds is in its log and none is still asked.
    bool makeRoom();
    void read(std::string_view bytes);
    WriteDown* find(uint64_t seq);

    // Kept at the end for the mark that nothing more fits.
    static constexpr uint64_t kFullRoom = 64;

    std::filesystem::path home_;
    std::filesystem::path file_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t end_ = 0;
    uint64_t nextSeq_ = 1;
    bool madeNow_ = false;
    bool full_ = false;
    bool gap_ = false;
    bool tried_ = false;
    std::string why_;
    std::string damage_;
    std::vector<WriteDown> writeDowns_;
    std::optional<size_t> downFrom_;  // write-downs from here on came while the journal was down
    std::function<bool(const WriteDown&)> asked_;
};

}  // namespace ps
