// The store-and-forward folder ReSend, one stored payment report per file (and the change
// messages that could not go out live, each waiting for its payment's report), and beside it the
// folder ReSendWait for live reports still waiting for the server's acknowledgement.
//
// A file is written beside the folder, flushed to disk and renamed into place, so a power cut
// leaves either no file or the whole one. Names are "<stamp>_<pay code>.txt": the stamp (local
// time to the millisecond, always 17 digits, raised past the newest stamp of either folder) makes
// every name unique and sorts the files oldest first; the pay code comes from outside and keeps
// only letters, digits and "-", every other byte written as "_" and two hex digits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/regular_file.h"
#include "platform/clock.h"
#include "reporting/waiting_copies_done.h"

namespace ps {

class ProgramFolder;

class ReSendStore {
  public:
    // in: the program folder the store's folders are working folders of (core/regular_file.h):
    // each file is made, moved, read and removed through the folder as it was checked.
    explicit ReSendStore(std::filesystem::path home, const ProgramFolder* in = nullptr);

    // Where a file went, or why it did not.
    struct Result {
        std::filesystem::path file;
        std::string error;
        explicit operator bool() const { return error.empty(); }
    };

    // Told each line for the error log about a waiting copy that would not go, or the file that
    // remembers such copies (once a cause).
    void onSay(std::function<void(const std::string&)> say);

    // A new file in ReSend holding the line and CR LF in Big5.
    Result store(std::string_view name, std::string_view line, const DateTime& now);
    // The same under a file name given out by waitingName.
    Result storeAs(const std::string& fileName, std::string_view line);
    // The same in the waiting folder.
    Result keepWaiting(std::string_view name, std::string_view line, const DateTime& now);
    // The same in two steps: the file name is given out first (empty for an empty name), so the
    // open payment can say which file its report goes into before it is written.
    std::string waitingName(std::string_view name, const DateTime& now);
    Result keepWaitingAs(const std::string& fileName, std::string_view line);
    // Moves a waiting file into ReSend as it stands. One its folder will not let go (a
    // read-only mount) is copied there and remembered as done with, so no pass nor start files
    // it again; one remembered so is not filed again (it goes once it can).
    Result moveToReSend(const std::filesystem::path& waiting, const DateTime& now);
    // Removes a file of ReSendWait or ReSend whose report is done with (filed, answered, or
    // given way to a newer form); an empty text when done or remembered as done with, else why
    // not. line: the report as the station wrote it there (Big5, no line end), for a file that
    // cannot be read where it stands (its folder gone from its place): remembered by those bytes,
    // so the file met again is neither sent nor filed. Empty when not known.
    std::string discard(const std::filesystem::path& file, std::string_view line = {});
    // The same through its folder as it was opened.
    std::string discardIn(const Folder& from, const std::filesystem::path& file,
                          std::string_view line = {});
    // At the start: the files done with that are still there, read back (the rest forgotten).
    // A waiting copy done with is not filed again, a stored report done with not sent again.
    void recallDone() const;
    bool doneWith(const std::filesystem::path& file) const;
    // A file remembered as done with: its removal tried again (forgotten once gone); true while
    // it is remembered so, and it is then neither sent nor filed.
    bool letGoIfDone(const std::filesystem::path& file);
    // Every file remembered as done with: its removal tried again (at each replay pass and at
    // the stop).
    void letGoAllDone();

    // The stored reports, in the order the replay sends them (regular files with a stored
    // report's name); the waiting ones the same way.
    std::vector<std::filesystem::path> storedReports() const;
    std::vector<std::filesystem::path> waitingReports() const;
    // Temporary files a station stopped in the middle of a write left behind.
    void removeLeftovers();

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& waitingFolder() const { return waitingFolder_; }

    // The order the replay sends the files of ReSend in, the order the reports were made: by the
    // stamp in their names, which never goes back, however the wall clock (and so the files'
    // times) went meanwhile. A name without a stamp (put there by hand, or by an earlier station)
    // goes before the stamped ones, by its file time and then its name. The listing and a pass
    // that goes on where the last tick stopped both go by this alone.
    static bool ReplaysBefore(std::string_view name, std::filesystem::file_time_type time,
                              std::string_view otherName,
                              std::filesystem::file_time_type otherTime);
    // A name the replay takes for a stored report: ".txt" in any case at its end, and something
    // before it.
    static bool IsStoredReportName(std::string_view fileName);

    // The pay-code part of a file name: letters, digits and "-" kept, anything else as "_XX".
    static std::string FileNamePart(std::string_view name);

    // A file of ReSend as the replay reads it: its first line when that is one whole stored
    // message in a form the station writes ("PayInfo2?", "PayInfoIPass2?", the Taiwan Pay
    // result or a change message, ending in "?OK"); a file that is no such message (cut short,
    // empty, junk, a symbolic link, not a regular file) with the reason; or a file that cannot be
    // read now. A symbolic link is never followed.
    struct StoredLine {
        enum class Kind { Message, NoMessage, Unreadable };
        Kind kind = Kind::Unreadable;
        std::string bytes;  // the line as it is on disk (Big5), for a message
        std::string why;    // for anything else
    };
    // in: the program folder, whose owner is among the site's owners (core/regular_file.h).
    static StoredLine ReadStoredLine(const Folder& folder, const std::string& name,
                                     const ProgramFolder* in);
    // The same of a file of this store's folders, opened as the store opens them.
    StoredLine readStored(const std::filesystem::path& file) const;
    // Opens one of the store's folders (make: made when missing).
    Folder open(const std::filesystem::path& folder, bool make) const;
    // The same test of a line's bytes alone: empty when it is one whole stored message.
    static std::string WhyNoStoredMessage(std::string_view line);
    // A change message ("AddCoinLog" families) kept until the link takes it, and the pay code of
    // the payment whose report it follows (empty for a remote payout's, which follows none).
    static bool IsChangeMessage(std::string_view line);
    static std::string ChangeMessagePayment(std::string_view line);
    // A stored message the car park answers with nothing (the Taiwan Pay result, a change
    // message): sent once, it is done; no acknowledgement is waited for.
    static bool AwaitsNoAnswer(std::string_view line);
    // The file was stored under that name.
    static bool NamedFor(const std::filesystem::path& file, std::string_view name);

  private:
    Result write(const std::filesystem::path& folder, std::string_view name, std::string_view line,
                 const DateTime& now);
    Result writeAs(const std::filesystem::path& folder, const std::string& fileName,
                   std::string_view line);
    Result writeBytesAs(const std::filesystem::path& folder, const std::string& fileName,
                        std::string_view bytes);
    // The same in the folder as it was opened.
    Result writeIn(const Folder& folder, const std::string& fileName, std::string_view bytes);
    std::string removeIn(const Folder& from, const std::filesystem::path& waiting);
    // The file goes; one that will not is remembered as done with (bytes: what it holds), and
    // said.
    void letGo(const Folder& from, const std::filesystem::path& file, std::string_view bytes);
    // Said once a file: it is kept, remembered as done with (error: why it would not go).
    void sayKept(const std::string& key, int error);
    // What a file of either folder is remembered under as done with; none for another folder.
    std::optional<std::string> doneKey(const std::filesystem::path& file) const;
    std::string newFileName(const std::filesystem::path& folder, std::string_view name,
                            const DateTime& now);
    void learnStamps();

    std::filesystem::path home_;
    const ProgramFolder* in_ = nullptr;
    std::filesystem::path folder_ = home_ / "ReSend";
    std::filesystem::path waitingFolder_ = home_ / "ReSendWait";
    uint64_t lastStamp_ = 0;
    bool stampsKnown_ = false;
    // Read back at the first look, from a const look too.
    mutable WaitingCopiesDone done_{home_, in_};
    std::function<void(const std::string&)> say_;
    std::set<std::string> said_;
};

}  // namespace ps
