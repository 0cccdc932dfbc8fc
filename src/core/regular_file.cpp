#include "core/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/file_sync.h"
#include "core/outside_text.h"

namespace ps {

namespace fs = std::filesystem;

namespace {

// The checks of a file opened by name: a regular file of one name.
RegularFile Checked(int fd) {
    RegularFile out;
    if (fd < 0) {
        out.error = errno;
        out.refused = errno == ELOOP;
        out.why = out.refused ? "a symbolic link" : std::strerror(errno);
        return out;
    }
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

fs::path FolderOf(const fs::path& file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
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

fs::path LinkAside(const fs::path& name) {
    return WithoutSlash(name).string() + ".link";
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

bool MoveAsideTold(const ProgramFolder* in, MovedAside m) {
    m.to = FreeName(m.to);
    if (::rename(m.from.c_str(), m.to.c_str()) != 0) {
        m.error = errno;
        m.to.clear();
        Tell(in, m);
        errno = m.error;
        return false;
    }
    // The move reaches the disk before anything of the station's takes the name.
    SyncFolder(FolderOf(m.from));
    Tell(in, m);
    return true;
}

// A working folder found a symbolic link: followed where the site made it, else moved aside.
// The link is looked at through a handle of its own, so the one judged is the one followed.
std::optional<Folder> ThroughLink(const ProgramFolder* in, const fs::path& name) {
    const int link = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return NotOpened(errno);
    struct stat ls {
    }, hs{};
    const bool isLink = ::fstat(link, &ls) == 0 && S_ISLNK(ls.st_mode);
    const std::string to = isLink ? LinkTarget(link, "") : std::string();
    ::close(link);
    if (!isLink) return NotOpened(ENOTDIR);
    if (::stat(FolderOf(name).c_str(), &hs) != 0) return NotOpened(errno);
    if (IsSitesLink(ls, hs)) {
        const fs::path target = fs::path(to).is_absolute() ? fs::path(to) : FolderOf(name) / to;
        return Opened(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), name);
    }
    if (!MoveAsideTold(in, {name, LinkAside(name), LinkText(to), 0, true}))
        return NotOpened(errno, LinkNotMovedAside(errno));
    // A fresh folder of the station's own in its place, whether or not the caller makes one.
    if (::mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) return NotOpened(errno);
    SyncFolder(FolderOf(name));
    return std::nullopt;
}

}  // namespace

RegularFile OpenRegularFile(const std::filesystem::path& file, int flags, mode_t mode) {
    return Checked(::open(file.c_str(), flags | kOpenFlags, mode));
}

RegularFile OpenRegularFileIn(const Folder& folder, const std::string& name, int flags,
                              mode_t mode) {
    return Checked(::openat(folder.fd(), name.c_str(), flags | kOpenFlags, mode));
}

bool IsSitesLink(const struct stat& link, const struct stat& holder) {
    return link.st_uid == 0 || link.st_uid == ::geteuid() || link.st_uid == holder.st_uid;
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

bool ProgramFolder::holds(const std::filesystem::path& folder) const {
    return WithoutSlash(Absolute(folder)).parent_path() == home_;
}

Folder OpenFolder(const ProgramFolder* in, const fs::path& folder, bool make) {
    const fs::path name = WithoutSlash(folder.empty() ? fs::path(".") : folder);
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!in || !in->holds(name)) {
        std::error_code ec;
        if (make) fs::create_directories(name, ec);
        return Opened(::open(name.c_str(), kFolder), name);
    }
    // A few rounds: a link moved aside, or a folder made, is opened at the next.
    for (int round = 0; round < 3; ++round) {
        const int fd = ::open(name.c_str(), kFolder | O_NOFOLLOW);
        if (fd >= 0) return Folder(fd, name);
        const int error = errno;
        if (error == ENOENT) {
            if (!make) return NotOpened(error);
            if (::mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) return NotOpened(errno);
            SyncFolder(FolderOf(name));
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
    return MoveAsideTold(in, {name, wanted, std::move(what), 0, false});
}

fs::path FreeName(const fs::path& wanted) {
    std::error_code ec;
    fs::path to = wanted;
    for (int n = 2; fs::exists(fs::symlink_status(to, ec)) && n < 1000; ++n)
        to = wanted.parent_path() / (wanted.filename().string() + "." + std::to_string(n));
    return to;
}

std::string FreeNameIn(const Folder& folder, const std::string& wanted) {
    std::string to = wanted;
    struct stat st {};
    for (int n = 2; ::fstatat(folder.fd(), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && n < 1000;
         ++n)
        to = wanted + "." + std::to_string(n);
    return to;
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

bool OwnNameIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
               const std::string& aside, bool* moved) {
    if (moved) *moved = false;
    struct stat st {};
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    std::string what;
    if (S_ISLNK(st.st_mode))
        what = LinkText(LinkTarget(folder.fd(), name.c_str()));
    else if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        what = "a hard link (" + std::to_string(st.st_nlink) + " names)";
    else
        return true;
    MovedAside m{folder.path() / name, {}, std::move(what), 0, false};
    const std::string to = FreeNameIn(folder, aside.empty() ? name + ".link" : aside);
    if (::renameat(folder.fd(), name.c_str(), folder.fd(), to.c_str()) != 0) {
        m.error = errno;
        Tell(in, m);
        errno = m.error;
        return false;
    }
    // The move reaches the disk before anything of the station's takes the name.
    SyncFile(folder.fd());
    m.to = folder.path() / to;
    Tell(in, m);
    if (moved) *moved = true;
    return true;
}

bool OwnName(const ProgramFolder* in, const fs::path& file, const fs::path& aside, bool* moved) {
    if (moved) *moved = false;
    const Folder folder = OpenFolder(in, FolderOf(file), false);
    if (!folder.ok()) {
        errno = folder.error;
        return false;
    }
    return OwnNameIn(in, folder, file.filename().string(),
                     aside.empty() ? std::string() : aside.filename().string(), moved);
}

RegularFile OpenOwnFileIn(const ProgramFolder* in, const Folder& folder, const std::string& name,
                          int flags, mode_t mode, const std::string& aside) {
    if (!OwnNameIn(in, folder, name, aside)) {
        RegularFile out;
        out.error = errno ? errno : EIO;
        out.refused = true;
        out.why = LinkNotMovedAside(out.error);
        return out;
    }
    return OpenRegularFileIn(folder, name, flags, mode);
}

RegularFile OpenOwnFile(const ProgramFolder* in, const fs::path& file, int flags, mode_t mode,
                        const fs::path& aside) {
    const Folder folder = OpenFolder(in, FolderOf(file), false);
    if (!folder.ok()) {
        RegularFile out;
        out.error = folder.error;
        out.refused = folder.refused;
        out.why = folder.why;
        return out;
    }
    return OpenOwnFileIn(in, folder, file.filename().string(), flags, mode,
                         aside.empty() ? std::string() : aside.filename().string());
}

}  // namespace ps
