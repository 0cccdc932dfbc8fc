// Opening a file the station keeps in its program folder: never through a symbolic link, never
// onto a file that has another name (a hard link), a folder, a fifo or a device. A link planted in
// place of such a file would have the station read whatever it points at, or blank it on a write.
// What the station reads is the site's owners' (SitesOwner): their file is read whatever its names.
//
// A file the station writes (its logs, the journal, the stored reports, markers, settings) goes
// to a file of its own under its name: a link of either kind found in the place of the file is
// moved aside under a free name and a fresh file made there, and the program folder's station is
// told, to say it. A fifo, a device or a folder there is not moved aside but left to the writer:
// an open for an append refuses it, never waiting on it; a whole file renamed into place replaces
// a fifo or a device, and is refused by a folder. A caller that must keep it moves it aside itself.
// A working folder of the program folder that is a link is followed where the site made it, and
// otherwise moved aside the same way and a fresh folder made.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ps {

class Folder;
class ProgramFolder;

struct RegularFile {
    int fd = -1;
    // When fd is -1: refused (a link of either kind, or not a regular file) or what the system
    // said, in why.
    bool refused = false;
    int error = 0;
    std::string why;
};

// flags as for open(2) (O_RDONLY, O_RDWR, O_CREAT ...); O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are
// added. The caller closes fd.
RegularFile OpenRegularFile(const std::filesystem::path& file, int flags, mode_t mode = 0644);

// The site's own users: root, the station's own user and the program folder's owner (whoever may
// write the program folder may put anything there anyway). What the station reads, takes money
// or reports from, or appends to, and every link it follows, is theirs: a file of theirs is the
// site's whatever its names (a backup's second name, a snapshot's), another user's never is.
bool SitesOwner(uid_t user, uid_t programFolderOwner);
// Who owns the program folder: in's; with none, the folder the file stands in (a file directly in
// the program folder).
uid_t ProgramFolderOwner(const ProgramFolder* in, const std::filesystem::path& file);

// What a file the station keeps holds, read as OpenRegularFile opens it: never through a
// symbolic link, a regular file only (a fifo or a device in its place is refused, never waited
// on), and at most limit bytes (one larger is refused unread, EFBIG). A second name of the file
// (a hard link) is read only where the site's owners own it (SitesOwner): another's would show
// the station a file it was never given. error is ENOENT when nothing stands under the name.
struct ReadRegular {
    std::optional<std::string> bytes;
    int error = 0;
    bool refused = false;
    std::string why;  // when not read: what stood there, or what the system said
};
ReadRegular ReadRegularFile(const std::filesystem::path& file, size_t limit,
                            const ProgramFolder* in = nullptr);

// What a file the site puts in place holds (its settings, keys, pictures, lists), read as
// ReadRegularFile reads: a regular file only, never waited on, at most limit bytes. A symbolic
// link in its place is followed only where the site made it (IsSitesLink), as the site may keep
// its files elsewhere; another user's link is refused unread. error is ENOENT when nothing
// stands under the name (or at the end of the site's link).
ReadRegular ReadSitesFile(const std::filesystem::path& file, size_t limit);
// The same checks and bound on a file already opened (the caller's fd, closed here).
ReadRegular ReadOpenedRegular(int fd, size_t limit, uid_t programFolderOwner);

// The files that carry money (the open payment's journal, the refused reads, the write-down
// reserve, the stored reports, their waiting copies and the list of those done with, the coin
// counters, the error log's write-downs) are the station's record only where the site's owners
// own them (SitesOwner): a file another user put in a program folder others may write was never
// written by the station, and is never read as its record. The program folder's owner is among
// them, so a station whose account changed keeps the records its old account wrote.
// What such a file is, for the log: "a file of another user (uid 65534)".
std::string OfAnotherUser(const struct stat& st);
// A money file read as ReadRegularFile reads it; one another user owns is refused unread (EPERM).
ReadRegular ReadMoneyFile(const std::filesystem::path& file, size_t limit,
                          const ProgramFolder* in = nullptr);

// The first bytes of a site's file, opened as ReadSitesFile opens it. Empty when it is no regular
// file or cannot be read.
std::string ReadHead(const std::filesystem::path& file, size_t size);
// Makes an empty file under the name when nothing stands there: never through a link (a dangling
// one would make the file it names), never onto a fifo. False when something stands there or it
// cannot be made.
bool MakeEmptyFile(const std::filesystem::path& file, mode_t mode = 0644);

// What was moved aside from a name the station writes (a link, another user's money file, or what
// a caller moves itself: a fifo, a folder), and where it went.
struct MovedAside {
    std::filesystem::path from;
    std::filesystem::path to;  // empty: it could not be moved (error), and it is not used
    std::string what;          // "a symbolic link to \"...\"", "a hard link (2 names)", "a fifo"
    int error = 0;
    bool folder = false;  // a working folder's link: a folder of the station's own made there
    // Not the link: what took its name between the look and the move, which could not be put
    // back (to: where it is now).
    bool strayed = false;
};

// The program folder a station writes in: the folders directly in it are its working folders,
// and what a writer moves aside below it is told to say. A writer is handed the program folder it
// writes in. None (tests, tools, the error log): it still never writes through a link, moving a
// file's link aside unsaid; its folder, when a symbolic link, is followed only where the site
// made it (IsSitesLink) and otherwise not used.
class ProgramFolder {
  public:
    ProgramFolder(std::filesystem::path home, std::function<void(const MovedAside&)> say);
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& home() const { return home_; }
    // Who owns it now (the station's own user when it cannot be looked at).
    uid_t owner() const;
    void say(const MovedAside& m) const { say_(m); }
    // The folder is one of its working folders.
    bool holds(const std::filesystem::path& folder) const;

  private:
    std::filesystem::path home_;  // absolute
    std::function<void(const MovedAside&)> say_;
};

// A symbolic link the site made: its owner is one of the site's owners (SitesOwner), the owner of
// the folder it stands in taken for the program folder's.
bool IsSitesLink(const struct stat& link, const struct stat& holder);

class Folder;
// A symbolic link as it stands in its folder, judged once: what is followed or moved aside is the
// link looked at here.
struct SitesLink {
    bool link = false;             // a symbolic link stands there; the rest only then
    bool sites = false;            // IsSitesLink: the site's, to be followed
    std::string to;                // what it holds, as it holds it
    std::filesystem::path target;  // what it names, from the folder's name
    struct stat judged {};
};
// False, with errno, when the name could not be looked at.
bool JudgeLink(const Folder& holder, const std::string& name, SitesLink& out);
// The same by path, in its folder as it is.
std::optional<SitesLink> JudgeLink(const std::filesystem::path& name);

// The folder a file is in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& file);

// A folder opened once: the files the station makes, renames, reads and removes in it go through
// this handle, so a link swapped in for the folder after it was checked cannot redirect them.
class Folder {
  public:
    Folder() = default;
    Folder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The name it was opened under, for the lines that say where a file is.
    const std::filesystem::path& path() const { return path_; }
    // When not ok: what the system said; refused: a link that could not be moved aside, and so
    // not used; why in words.
    int error = 0;
    bool refused = false;
    std::string why;

  private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Opens the folder a file of the station's goes in. A working folder of the program folder that
// is a symbolic link the site made (IsSitesLink) is followed, as the site meant; one another user
// made is moved aside under the free name of folder.link and a folder made in its place; one that
// cannot be moved aside is not opened at all. make: a folder missing is made (with its parents),
// as any program makes one (the umask says who else may write it). The program folder itself,
// and folders elsewhere, are opened as they are. With no program folder, any folder is taken as
// a working folder that cannot be moved aside.
Folder OpenFolder(const ProgramFolder* in, const std::filesystem::path& folder, bool make);

// An entry of a folder as it stands in it (a link is not followed).
struct FolderEntry {
    std::string name;
    bool regular = false;
    std::filesystem::file_time_type time;
};
// The folder's entries but "." and ".."; ec when it could not be listed.
std::vector<FolderEntry> ListFolder(const Folder& folder, std::error_code& ec);

// The free name of wanted, wanted.2, wanted.3, ... that no file holds yet, so nothing kept aside
// earlier is ever overwritten. Empty when every numbered name up to wanted.999 is taken: never one
// that is taken, and a move aside under it fails (nothing moves).
std::filesystem::path FreeName(const std::filesystem::path& wanted);
// The same among the names of an opened folder, counting from first (wanted, wanted.<first>, ...).
std::string FreeNameIn(const Folder& folder, const std::string& wanted, int first = 2);

// Whether a working folder may be used (OpenFolder): false, with errno, when it is a link that
// could not be moved aside.
bool RealFolder(const ProgramFolder* in, const std::filesystem::path& folder);
// Makes a working folder the station writes into (OpenFolder with make); ec says why it could
// not be made or used.
void MakeRealFolder(const ProgramFolder* in, const std::filesystem::path& folder,
                    std::error_code& ec);
// Why a file or folder was not used: a link in its place that could not be moved aside.
std::string LinkNotMovedAside(int error);

// What stands under a name the station writes when it is no file of the station's own, judged as
// it stands (never opened): what says it ("a fifo", "a folder", "a hard link (2 names)"), aside
// the ending of the name it goes aside under (".fifo", ".folder", ".link"). Both empty for a
// regular file of one name.
struct NotOwn {
    std::string what;
    std::string aside;
};
NotOwn NotOwnFileOf(const struct stat& st);

// Makes a file's name in an opened folder the station's own to write: a symbolic link or a hard
// link in its place is moved aside under the free name of aside (name.link when empty), never
// opened; moved, when given, hears whether one was. A fifo, a device, a socket or a folder there
// is left to the writer, and true returned. False, with errno, when a link is still there.
bool OwnNameIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
               const std::string& aside = {}, bool* moved = nullptr);
// The same by path: in its folder as OpenFolder opens it.
bool OwnName(const ProgramFolder* in, const std::filesystem::path& file,
             const std::filesystem::path& aside = {}, bool* moved = nullptr);

// OwnNameIn for a money file: a regular file of another user in its place is moved aside too
// (under the free name of aside, name.other when empty) and said, so the station's own is made
// there. False, with errno, when what is there could not be moved.
bool OwnMoneyNameIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
                    const std::string& aside = {}, bool* moved = nullptr);
bool OwnMoneyName(const ProgramFolder* in, const std::filesystem::path& file,
                  const std::filesystem::path& aside = {}, bool* moved = nullptr);

// Moves what is at name aside under the free name of wanted, and tells the program folder's
// station what it was; false, with errno, when it could not. Whatever moves aside is looked at
// under its new name: when it is not what was judged at name (another took the name between the
// look and the move) it is put back, and nothing has moved (EAGAIN).
bool MoveAside(const ProgramFolder* in, const std::filesystem::path& name,
               const std::filesystem::path& wanted, std::string what);

// Opens a file of an opened folder as OpenRegularFile does (never through a link).
RegularFile OpenRegularFileIn(const Folder& folder, const std::string& name, int flags,
                              mode_t mode = 0644);
// A money file opened as OpenRegularFileIn opens it; one another user owns is refused (EPERM).
// in: the program folder; with none, the folder the file is in is taken for it.
RegularFile OpenMoneyFileIn(const Folder& folder, const std::string& name, int flags,
                            mode_t mode = 0644, const ProgramFolder* in = nullptr);
RegularFile OpenMoneyFile(const std::filesystem::path& file, int flags, mode_t mode = 0644,
                          const ProgramFolder* in = nullptr);
// Opens a file the station writes, as OpenRegularFile does, once OwnName made its name its own:
// with O_CREAT a fresh file is made where a link was. A fifo, a device or a folder in its place
// stays there and is not opened (refused, or the system's error), never waited on.
RegularFile OpenOwnFileIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
                          int flags, mode_t mode = 0644, const std::string& aside = {});
RegularFile OpenOwnFile(const ProgramFolder* in, const std::filesystem::path& file, int flags,
                        mode_t mode = 0644, const std::filesystem::path& aside = {});
// The same for a file the station appends to or keeps money in: another user's file in its
// place is moved aside too (OwnMoneyNameIn), never written to nor read as the station's.
RegularFile OpenOwnMoneyFile(const ProgramFolder* in, const std::filesystem::path& file, int flags,
                             mode_t mode = 0644);

// OwnNameIn for a site's file the station replaces whole (its settings): a file of the site's
// owners with a second name keeps that name (a backup's, a snapshot's), which the replacement
// leaves holding the old bytes; another user's second name is moved aside as OwnNameIn moves it.
bool OwnSitesNameIn(const ProgramFolder* in, const Folder& folder, const std::string& name);

}  // namespace ps
