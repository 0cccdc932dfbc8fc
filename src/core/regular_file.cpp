#include "core/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/bounded_read.h"
#include "core/file_sync.h"
#include "core/outside_text.h"

namespace ps {

namespace fs = std::filesystem;

namespace {

// An open by name that failed, from errno: O_NOFOLLOW's refusal of a symbolic link is said as such.
template <class Result>
Result OpenFailed() {
    Result out;
    out.error = errno;
    out.refused = errno == ELOOP;
    out.why = out.refused ? "a symbolic link" : std::strerror(errno);
    return out;
}

// Who owns the folder opened (the station's own user when it cannot be looked at).
uid_t OwnerOf(int folder) {
    struct stat st {};
    return ::fstat(folder, &st) == 0 ? st.st_uid : ::geteuid();
}

uid_t OwnerOf(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 ? st.st_uid : ::geteuid();
}

// The checks of a file opened by name: a regular file of one name; a money file, the site's
// owners' (home: the program folder's owner).
RegularFile Checked(int fd, bool money = false, uid_t home = 0) {
    if (fd < 0) return OpenFailed<RegularFile>();
    RegularFile out;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.refused = true;
        out.error = EINVAL;
        out.why = "not a regular file";
        return out;
    }
    // A second name of a file elsewhere (a hard link) would have the station read or rewrite that
    // file as surely as a symbolic link. Looked at on the file opened, so it cannot change after.
    if (st.st_nlink > 1) {
        ::close(fd);
        out.refused = true;
        out.error = EMLINK;
        out.why = "a hard link";
        return out;
    }
    if (money && !SitesOwner(st.st_uid, home)) {
        ::close(fd);
        out.refused = true;
        out.error = EPERM;
        out.why = OfAnotherUser(st);
        return out;
    }
    out.fd = fd;
    return out;
}

// Not blocking: a fifo planted there would otherwise hold the open until a writer came.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

fs::path Absolute(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

fs::path WithoutSlash(fs::path p) {
    if (!p.empty() && !p.has_filename()) p = p.parent_path();
    return p;
}

void Tell(const ProgramFolder* in, const MovedAside& m) {
    if (in) in->say(m);
}

std::string LinkText(const std::string& to) {
    return "a symbolic link to " + QuotedOutside(to);
}

// What a symbolic link at name in the folder holds; "?" when it cannot be read.
std::string LinkTarget(int folder, const char* name) {
    std::string to(4096, '\0');
    const ssize_t n = ::readlinkat(folder, name, to.data(), to.size());
    if (n < 0) return "?";
    to.resize(static_cast<size_t>(n));
    return to;
}

Folder NotOpened(int error, std::string why = {}) {
    Folder f;
    f.error = error ? error : EIO;
    f.refused = !why.empty();
    f.why = why.empty() ? std::strerror(f.error) : std::move(why);
    return f;
}

Folder Opened(int fd, const fs::path& name) {
    if (fd < 0) return NotOpened(errno);
    return Folder(fd, name);
}

// A rename that never replaces what is at the other name: nothing kept aside earlier, nor what
// took a name meanwhile, is lost. A file system that cannot refuse a rename so renames as it is.
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    return ::renameat(fromFolder, from, toFolder, to);
}

bool SameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the rename took was not the link judged (another swapped it for what was there, the
// station's own folder or file most likely): it goes back under its name, in exchange for what
// stands there now, so nothing of the station's is left under a name it never looks at.
void PutBack(const ProgramFolder* in, const Folder& folder, const std::string& name,
             const std::string& aside, const struct stat& moved, MovedAside m) {
    for (int round = 0; round < 3; ++round) {
        if (RenameNoReplace(folder.fd(), aside.c_str(), folder.fd(), name.c_str()) != 0 &&
            (errno != EEXIST || ::renameat2(folder.fd(), aside.c_str(), folder.fd(), name.c_str(),
                                            RENAME_EXCHANGE) != 0))
            break;
        struct stat back {};
        if (::fstatat(folder.fd(), name.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameEntry(back, moved)) {
            SyncFile(folder.fd());
            return;
        }
    }
    // Said with where it is, for the operator to put back.
    m.error = errno ? errno : EBUSY;
    m.to = folder.path() / aside;
    m.strayed = true;
    Tell(in, m);
}

enum class Aside { Moved, NotMoved, NotTheOneJudged };

// Moves the entry judged at name in the folder aside under the free name of wanted, and tells
// the program folder's station what it was. What the rename took is looked at under its new
// name: the move goes by name after the look, and only the entry judged is kept aside.
Aside MoveAsideIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
                  const std::string& wanted, const struct stat& judged, MovedAside m) {
    m.from = folder.path() / name;
    const std::string to = FreeNameIn(folder, wanted);
    if (RenameNoReplace(folder.fd(), name.c_str(), folder.fd(), to.c_str()) != 0) {
        m.error = errno;
        Tell(in, m);
        errno = m.error;
        return Aside::NotMoved;
    }
    struct stat moved {};
    if (::fstatat(folder.fd(), to.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameEntry(moved, judged)) {
        PutBack(in, folder, name, to, moved, m);
        return Aside::NotTheOneJudged;
    }
    // The move reaches the disk before anything of the station's takes the name.
    SyncFile(folder.fd());
    m.to = folder.path() / to;
    Tell(in, m);
    return Aside::Moved;
}

// The folder a file or folder stands in, opened as it is.
Folder Holder(const fs::path& name) {
    return Opened(::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                  FolderOf(name));
}

// Makes a folder of the station's own: as any program makes one (the umask says who else may
// write it), and on the disk before anything goes into it.
bool MakeFolder(const fs::path& name) {
    if (::mkdir(name.c_str(), 0777) != 0 && errno != EEXIST) return false;
    SyncFolder(FolderOf(name));
    return true;
}

// A working folder found a symbolic link: followed where the site made it, else moved aside.
// The link is judged as it stands in its folder, and only that link is followed or moved.
std::optional<Folder> ThroughLink(const ProgramFolder* in, const fs::path& name) {
    const Folder holder = Holder(name);
    if (!holder.ok()) return NotOpened(holder.error);
    const std::string leaf = name.filename().string();
    SitesLink link;
    if (!JudgeLink(holder, leaf, link)) return NotOpened(errno);
    if (!link.link) return NotOpened(ENOTDIR);
    if (link.sites)
        return Opened(::openat(holder.fd(), link.to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                      name);
    // Without a program folder to tell, nothing is moved: another user's link is used for nothing.
    if (!in) return NotOpened(ELOOP, "a symbolic link");
    switch (MoveAsideIn(in, holder, leaf, leaf + ".link", link.judged,
                        {name, {}, LinkText(link.to), 0, true})) {
        case Aside::NotMoved:
            return NotOpened(errno, LinkNotMovedAside(errno));
        case Aside::NotTheOneJudged:
            return std::nullopt;
        case Aside::Moved:
            break;
    }
    // A fresh folder of the station's own in its place, whether or not the caller makes one.
    if (!MakeFolder(name)) return NotOpened(errno);
    return std::nullopt;
}

}  // namespace

namespace {

// home: the program folder's owner.
ReadRegular ReadOpened(int fd, size_t limit, uid_t home, bool money = false) {
    if (fd < 0) return OpenFailed<ReadRegular>();
    ReadRegular out;
    auto refuse = [&](int error, std::string why) {
        ::close(fd);
        out.refused = true;
        out.error = error;
        out.why = std::move(why);
        return out;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(EINVAL, "not a regular file");
    if (st.st_nlink > 1 && !SitesOwner(st.st_uid, home))
        return refuse(EMLINK, "a hard link to a file of another user");
    if (money && !SitesOwner(st.st_uid, home)) return refuse(EPERM, OfAnotherUser(st));
    if (static_cast<uint64_t>(st.st_size) > limit)
        return refuse(EFBIG, "larger than " + std::to_string(limit) + " bytes");
    // Read up to one byte past the limit: a file that grew meanwhile is refused all the same.
    int error = 0;
    std::optional<std::string> bytes = ReadOpenedBytesAtMost(fd, limit + 1, error);
    if (!bytes) {
        ::close(fd);
        out.error = error;
        out.why = std::strerror(error);
        return out;
    }
    if (bytes->size() > limit)
        return refuse(EFBIG, "larger than " + std::to_string(limit) + " bytes");
    ::close(fd);
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace

namespace {

// Opens a site's file for reading: each symbolic link on the way judged as it stands in its
// folder and followed only where the site made it, the file at the end opened never through a
// link (one swapped in after the look is refused) and never waited on. -1 with errno set (ELOOP
// for a link not followed, why saying whose).
int OpenSitesFile(const fs::path& file, std::string& why) {
    constexpr int kHops = 8;  // a chain of the site's links, never a loop
    fs::path at = file;
    for (int hop = 0; hop <= kHops; ++hop) {
        const auto link = JudgeLink(at);
        if (link && link->link) {
            if (!link->sites) {
                why = "another user's symbolic link to " + QuotedOutside(link->to);
                errno = ELOOP;
                return -1;
            }
            at = link->target;
            continue;
        }
        return ::open(at.c_str(), O_RDONLY | kOpenFlags);
    }
    why = "a chain of more than " + std::to_string(kHops) + " symbolic links";
    errno = ELOOP;
    return -1;
}

}  // namespace

ReadRegular ReadOpenedRegular(int fd, size_t limit, uid_t programFolderOwner) {
    return ReadOpened(fd, limit, programFolderOwner);
}

ReadRegular ReadSitesFile(const std::filesystem::path& file, size_t limit) {
    std::string why;
    const int fd = OpenSitesFile(file, why);
    // The site's file under its name in the program folder, wherever the site's links lead.
    ReadRegular out = ReadOpened(fd, limit, ProgramFolderOwner(nullptr, file));
    if (fd < 0 && !why.empty()) out.why = why;
    return out;
}

std::string ReadHead(const std::filesystem::path& file, size_t size) {
    std::string why;
    const int fd = OpenSitesFile(file, why);
    if (fd < 0) return {};
    std::string head;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.assign(size, '\0');
        const ssize_t n = ::pread(fd, head.data(), size, 0);
        head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    return head;
}

bool MakeEmptyFile(const std::filesystem::path& file, mode_t mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, mode);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

ReadRegular ReadRegularFile(const std::filesystem::path& file, size_t limit,
                            const ProgramFolder* in) {
    return ReadOpened(::open(file.c_str(), O_RDONLY | kOpenFlags), limit,
                      ProgramFolderOwner(in, file));
}

ReadRegular ReadMoneyFile(const std::filesystem::path& file, size_t limit,
                          const ProgramFolder* in) {
    return ReadOpened(::open(file.c_str(), O_RDONLY | kOpenFlags), limit,
                      ProgramFolderOwner(in, file), true);
}

bool SitesOwner(uid_t user, uid_t programFolderOwner) {
    return user == 0 || user == ::geteuid() || user == programFolderOwner;
}

uid_t ProgramFolderOwner(const ProgramFolder* in, const std::filesystem::path& file) {
    return in ? in->owner() : OwnerOf(FolderOf(file));
}

std::string OfAnotherUser(const struct stat& st) {
    return "a file of another user (uid " + std::to_string(st.st_uid) + ")";
}

RegularFile OpenMoneyFileIn(const Folder& folder, const std::string& name, int flags, mode_t mode,
                            const ProgramFolder* in) {
    return Checked(::openat(folder.fd(), name.c_str(), flags | kOpenFlags, mode), true,
                   in ? in->owner() : OwnerOf(folder.fd()));
}

RegularFile OpenMoneyFile(const std::filesystem::path& file, int flags, mode_t mode,
                          const ProgramFolder* in) {
    return Checked(::open(file.c_str(), flags | kOpenFlags, mode), true,
                   ProgramFolderOwner(in, file));
}

RegularFile OpenRegularFile(const std::filesystem::path& file, int flags, mode_t mode) {
    return Checked(::open(file.c_str(), flags | kOpenFlags, mode));
}

RegularFile OpenRegularFileIn(const Folder& folder, const std::string& name, int flags,
                              mode_t mode) {
    return Checked(::openat(folder.fd(), name.c_str(), flags | kOpenFlags, mode));
}

bool IsSitesLink(const struct stat& link, const struct stat& holder) {
    return SitesOwner(link.st_uid, holder.st_uid);
}

bool JudgeLink(const Folder& holder, const std::string& name, SitesLink& out) {
    out = {};
    struct stat hs {};
    if (::fstatat(holder.fd(), name.c_str(), &out.judged, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(holder.fd(), &hs) != 0)
        return false;
    out.link = S_ISLNK(out.judged.st_mode);
    if (!out.link) return true;
    out.to = LinkTarget(holder.fd(), name.c_str());
    out.sites = IsSitesLink(out.judged, hs);
    out.target = fs::path(out.to).is_absolute() ? fs::path(out.to) : holder.path() / out.to;
    return true;
}

std::optional<SitesLink> JudgeLink(const fs::path& name) {
    const Folder holder = Holder(name);
    SitesLink link;
    if (!holder.ok() || !JudgeLink(holder, name.filename().string(), link)) return std::nullopt;
    return link;
}

fs::path FolderOf(const fs::path& file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

Folder::Folder(Folder&& other) noexcept
    : error(other.error),
      refused(other.refused),
      why(std::move(other.why)),
      fd_(other.fd_),
      path_(std::move(other.path_)) {
    other.fd_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
        path_ = std::move(other.path_);
        error = other.error;
        refused = other.refused;
        why = std::move(other.why);
    }
    return *this;
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

ProgramFolder::ProgramFolder(std::filesystem::path home, std::function<void(const MovedAside&)> say)
    : home_(WithoutSlash(Absolute(home))), say_(std::move(say)) {}

uid_t ProgramFolder::owner() const {
    return OwnerOf(home_);
}

bool ProgramFolder::holds(const std::filesystem::path& folder) const {
    return WithoutSlash(Absolute(folder)).parent_path() == home_;
}

Folder OpenFolder(const ProgramFolder* in, const fs::path& folder, bool make) {
    const fs::path name = WithoutSlash(folder.empty() ? fs::path(".") : folder);
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (in && !in->holds(name)) {
        std::error_code ec;
        if (make) fs::create_directories(name, ec);
        return Opened(::open(name.c_str(), kFolder), name);
    }
    if (!in && make) {
        std::error_code ec;
        fs::create_directories(FolderOf(name), ec);
    }
    // A few rounds: a link moved aside, or a folder made, is opened at the next.
    for (int round = 0; round < 3; ++round) {
        const int fd = ::open(name.c_str(), kFolder | O_NOFOLLOW);
        if (fd >= 0) return Folder(fd, name);
        const int error = errno;
        if (error == ENOENT) {
            if (!make) return NotOpened(error);
            if (!MakeFolder(name)) return NotOpened(errno);
            continue;
        }
        if (error != ELOOP && error != ENOTDIR) return NotOpened(error);
        if (auto opened = ThroughLink(in, name)) return std::move(*opened);
    }
    return NotOpened(ELOOP);
}

std::vector<FolderEntry> ListFolder(const Folder& folder, std::error_code& ec) {
    std::vector<FolderEntry> entries;
    ec.clear();
    const int fd = folder.ok() ? ::dup(folder.fd()) : -1;
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        ec.assign(folder.ok() ? errno : folder.error, std::generic_category());
        if (fd >= 0) ::close(fd);
        return entries;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry entry{name, false, fs::file_time_type::min()};
        struct stat st {};
        if (::fstatat(folder.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.regular = S_ISREG(st.st_mode);
            const auto since = std::chrono::seconds(st.st_mtim.tv_sec) +
                               std::chrono::nanoseconds(st.st_mtim.tv_nsec);
            entry.time = std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(since)));
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

bool MoveAside(const ProgramFolder* in, const fs::path& name, const fs::path& wanted,
               std::string what) {
    const Folder holder = Holder(name);
    struct stat judged {};
    if (!holder.ok() ||
        ::fstatat(holder.fd(), name.filename().c_str(), &judged, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = holder.ok() ? errno : holder.error;
        Tell(in, {name, {}, what, error, false});
        errno = error;
        return false;
    }
    const Aside moved = MoveAsideIn(in, holder, name.filename().string(),
                                    wanted.filename().string(), judged, {name, {}, what, 0, false});
    if (moved == Aside::NotTheOneJudged) errno = EAGAIN;
    return moved == Aside::Moved;
}

namespace {

std::string FreeNameAt(int folder, const std::string& wanted, int first) {
    // Never a taken name: a rename onto one would replace what was kept there where the file
    // system cannot refuse it. Past .999 none: what was to go aside stays where it is.
    std::string to = wanted;
    struct stat st {};
    for (int n = first; ::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n) {
        if (n >= 1000) return {};
        to = wanted + "." + std::to_string(n);
    }
    return to;
}

}  // namespace

fs::path FreeName(const fs::path& wanted) {
    return FreeNameAt(AT_FDCWD, wanted.string(), 2);
}

std::string FreeNameIn(const Folder& folder, const std::string& wanted, int first) {
    return FreeNameAt(folder.fd(), wanted, first);
}

bool RealFolder(const ProgramFolder* in, const fs::path& folder) {
    const Folder f = OpenFolder(in, folder, false);
    if (!f.refused) return true;
    errno = f.error;
    return false;
}

void MakeRealFolder(const ProgramFolder* in, const fs::path& folder, std::error_code& ec) {
    const Folder f = OpenFolder(in, folder, true);
    ec.clear();
    if (!f.ok()) ec.assign(f.error, std::generic_category());
}

std::string LinkNotMovedAside(int error) {
    return std::string("a link that could not be moved aside: ") + std::strerror(error);
}

NotOwn NotOwnFileOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return {"a symbolic link", ".link"};
    if (S_ISREG(st.st_mode))
        return st.st_nlink > 1
                   ? NotOwn{"a hard link (" + std::to_string(st.st_nlink) + " names)", ".link"}
                   : NotOwn{};
    // Never opened to be told apart: a fifo would hold the open until a writer came.
    if (S_ISFIFO(st.st_mode)) return {"a fifo", ".fifo"};
    if (S_ISDIR(st.st_mode)) return {"a folder", ".folder"};
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return {"a device", ".device"};
    if (S_ISSOCK(st.st_mode)) return {"a socket", ".socket"};
    return {"not a regular file", ".odd"};
}

namespace {

// What a name is made the station's own for: a file it writes, one it appends to or keeps money
// in, a site's file it replaces whole.
enum class Whose { Own, Money, Sites };

// OwnNameIn, OwnMoneyNameIn and OwnSitesNameIn.
bool OwnNameAt(const ProgramFolder* in, const Folder& folder, const std::string& name,
               const std::string& aside, bool* moved, Whose whose) {
    if (moved) *moved = false;
    // A few rounds: what was moved may not have been the link judged (put back, judged again).
    for (int round = 0; round < 3; ++round) {
        struct stat st {};
        if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        // A link of either kind, or for a money file another user's file; what else stands there
        // (a fifo, a folder) is left to the writer, which refuses it.
        if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) return true;
        const bool sites = SitesOwner(st.st_uid, in ? in->owner() : OwnerOf(folder.fd()));
        // The site's own file with a second name: the replacement takes the name, the other
        // name keeps the old bytes.
        if (whose == Whose::Sites && S_ISREG(st.st_mode) && sites) return true;
        NotOwn odd = NotOwnFileOf(st);
        // Another user's file is kept as what it is, no link.
        if (odd.what.empty() && whose == Whose::Money && !sites)
            odd = {OfAnotherUser(st), ".other"};
        if (odd.what.empty()) return true;
        std::string what =
            S_ISLNK(st.st_mode) ? LinkText(LinkTarget(folder.fd(), name.c_str())) : odd.what;
        switch (MoveAsideIn(in, folder, name, aside.empty() ? name + odd.aside : aside, st,
                            {{}, {}, std::move(what), 0, false})) {
            case Aside::NotMoved:
                return false;
            case Aside::NotTheOneJudged:
                continue;
            case Aside::Moved:
                if (moved) *moved = true;
                return true;
        }
    }
    errno = EAGAIN;
    return false;
}

bool OwnNameByPath(const ProgramFolder* in, const fs::path& file, const fs::path& aside,
                   bool* moved, Whose whose) {
    if (moved) *moved = false;
    const Folder folder = OpenFolder(in, FolderOf(file), false);
    if (!folder.ok()) {
        errno = folder.error;
        return false;
    }
    return OwnNameAt(in, folder, file.filename().string(),
                     aside.empty() ? std::string() : aside.filename().string(), moved, whose);
}

RegularFile NotOwned() {
    RegularFile out;
    out.error = errno ? errno : EIO;
    out.refused = true;
    out.why = LinkNotMovedAside(out.error);
    return out;
}

RegularFile FolderNotOpened(const Folder& folder) {
    RegularFile out;
    out.error = folder.error;
    out.refused = folder.refused;
    out.why = folder.why;
    return out;
}

}  // namespace

bool OwnNameIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
               const std::string& aside, bool* moved) {
    return OwnNameAt(in, folder, name, aside, moved, Whose::Own);
}

bool OwnMoneyNameIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
                    const std::string& aside, bool* moved) {
    return OwnNameAt(in, folder, name, aside, moved, Whose::Money);
}

bool OwnSitesNameIn(const ProgramFolder* in, const Folder& folder, const std::string& name) {
    return OwnNameAt(in, folder, name, {}, nullptr, Whose::Sites);
}

bool OwnName(const ProgramFolder* in, const fs::path& file, const fs::path& aside, bool* moved) {
    return OwnNameByPath(in, file, aside, moved, Whose::Own);
}

bool OwnMoneyName(const ProgramFolder* in, const fs::path& file, const fs::path& aside,
                  bool* moved) {
    return OwnNameByPath(in, file, aside, moved, Whose::Money);
}

RegularFile OpenOwnFileIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
                          int flags, mode_t mode, const std::string& aside) {
    if (!OwnNameIn(in, folder, name, aside)) return NotOwned();
    return OpenRegularFileIn(folder, name, flags, mode);
}

RegularFile OpenOwnFile(const ProgramFolder* in, const fs::path& file, int flags, mode_t mode,
                        const fs::path& aside) {
    const Folder folder = OpenFolder(in, FolderOf(file), false);
    if (!folder.ok()) return FolderNotOpened(folder);
    return OpenOwnFileIn(in, folder, file.filename().string(), flags, mode,
                         aside.empty() ? std::string() : aside.filename().string());
}

RegularFile OpenOwnMoneyFile(const ProgramFolder* in, const fs::path& file, int flags,
                             mode_t mode) {
    const Folder folder = OpenFolder(in, FolderOf(file), false);
    if (!folder.ok()) return FolderNotOpened(folder);
    const std::string name = file.filename().string();
    if (!OwnMoneyNameIn(in, folder, name)) return NotOwned();
    return OpenMoneyFileIn(folder, name, flags, mode, in);
}

}  // namespace ps
