#include "core/sites_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "core/outside_text.h"
#include "core/regular_file.h"

namespace ps {

namespace fs = std::filesystem;

namespace {

// A chain of the site's links, never a loop.
constexpr int kMaxLinks = 40;
// A folder made on the way, or a name swapped while it was looked at, is looked at again.
constexpr int kMaxRetries = 3;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

std::string Uid(const struct stat& st) {
    return "(uid " + std::to_string(st.st_uid) + ")";
}

// The names of a path after its root, "." left out.
std::deque<std::string> Names(const fs::path& p) {
    std::deque<std::string> names;
    for (const auto& part : p.relative_path()) {
        const std::string n = part.string();
        if (!n.empty() && n != ".") names.push_back(n);
    }
    return names;
}

bool HasDotDot(const fs::path& p) {
    for (const auto& part : p)
        if (part == "..") return true;
    return false;
}

// What the walk starts from: home as given for a path below it, else the root.
struct Start {
    Fd at;
    fs::path where;
    std::deque<std::string> names;
};

Start StartOf(const fs::path& named, const fs::path& home) {
    std::error_code ec;
    const fs::path base = fs::absolute(home, ec).lexically_normal();
    const fs::path full = named.is_relative() ? home / named : named;
    const fs::path abs = fs::absolute(full, ec);
    if (!HasDotDot(abs)) {
        const fs::path below = abs.lexically_normal().lexically_relative(base);
        if (!below.empty() && *below.begin() != "..")
            return {Fd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), home, Names(below)};
    }
    return {Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/", Names(abs)};
}

// The one rule of the site's owners, as for a link: root, the station's own user or the program
// folder's owner.
bool SitesOwner(const struct stat& st, const struct stat& home) {
    return IsSitesLink(st, home);
}

}  // namespace

std::string HandleName(const SitesPlace& place) {
    return "/proc/self/fd/" + std::to_string(place.fd());
}

SitesPlace OpenSitesPlace(const fs::path& path, const fs::path& home, SitesUse use, bool make) {
    Folder out;
    // refused: not the site's word, as against a failure or a file of another kind.
    auto fail = [&](int error, std::string why = {}, bool refused = false) {
        out.error = error ? error : EIO;
        out.refused = refused;
        out.why = why.empty() ? std::string(std::strerror(out.error)) : std::move(why);
        return std::move(out);
    };
    struct stat homeSt {};
    if (path.empty()) return fail(ENOENT);
    // No program folder (a system program): root's and the station's user's only.
    const fs::path base = home.empty() ? fs::path("/") : home;
    if (::stat(base.c_str(), &homeSt) != 0) return fail(errno);
    Start start = StartOf(path, base);
    if (start.at.get() < 0) return fail(errno);
    Fd at = std::move(start.at);
    fs::path where = start.where;
    std::deque<std::string> names = std::move(start.names);
    int links = 0;
    int retries = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        const bool last = names.empty();
        const fs::path shown = where / name;
        if (name == "..") {
            at = Fd(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (at.get() < 0) return fail(errno);
            where = where.parent_path();
            continue;
        }
        // The entry itself, never what it points at: a link is judged as the very link opened.
        Fd entry(::openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0) {
            const int error = errno;
            if (error == ENOENT && make && use == SitesUse::Folder && retries++ < kMaxRetries &&
                (::mkdirat(at.get(), name.c_str(), 0777) == 0 || errno == EEXIST)) {
                ::fsync(at.get());
                names.push_front(name);
                continue;
            }
            return fail(error);
        }
        struct stat st {};
        if (::fstat(entry.get(), &st) != 0) return fail(errno);
        if (S_ISLNK(st.st_mode)) {
            std::string to(4096, '\0');
            const ssize_t n = ::readlinkat(entry.get(), "", to.data(), to.size());
            if (n < 0) return fail(errno);
            to.resize(static_cast<size_t>(n));
            if (!SitesOwner(st, homeSt))
                return fail(ELOOP,
                            "another user's symbolic link " + QuotedOutside(shown.string()) +
                                " to " + QuotedOutside(to) + " " + Uid(st),
                            true);
            if (++links > kMaxLinks)
                return fail(
                    ELOOP, "a chain of more than " + std::to_string(kMaxLinks) + " symbolic links");
            const fs::path target(to);
            std::deque<std::string> more = Names(target);
            names.insert(names.begin(), more.begin(), more.end());
            if (target.is_absolute()) {
                at = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (at.get() < 0) return fail(errno);
                where = "/";
            }
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
            at = std::move(entry);
            where = shown;
            continue;
        }
        // The place itself: opened for its use where it is what the use needs, and looked at
        // again as opened (another may have swapped the name since).
        const bool folder = use == SitesUse::Folder;
        if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            return fail(folder ? ENOTDIR : EINVAL, folder ? "not a folder" : "not a regular file");
        if (use == SitesUse::Program || use == SitesUse::NamingFile) {
            if (!SitesOwner(st, homeSt)) return fail(EPERM, OfAnotherUser(st), true);
            if (st.st_mode & S_IWOTH) return fail(EPERM, "a file every user may write", true);
        }
        const int flags = folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
        Fd opened(::openat(at.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        struct stat now {};
        if (opened.get() < 0) return fail(errno);
        if (::fstat(opened.get(), &now) != 0) return fail(errno);
        if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            // Swapped between the look and the open: looked at again.
            if (retries++ >= kMaxRetries) return fail(EAGAIN);
            names.push_front(name);
            continue;
        }
        return Folder(opened.release(), path);
    }
    // A path that ends at a folder it walked (home itself, or "/"): only a folder is that.
    if (use != SitesUse::Folder) return fail(EINVAL, "not a regular file");
    const int fd = ::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return Folder(fd, path);
}

ReadRegular ReadNamingFile(const fs::path& file, const fs::path& home, size_t limit) {
    SitesPlace place = OpenSitesPlace(file, home, SitesUse::NamingFile);
    if (!place.ok()) {
        ReadRegular out;
        out.error = place.error;
        out.refused = place.refused;
        out.why = place.why;
        return out;
    }
    return ReadOpenedRegular(::fcntl(place.fd(), F_DUPFD_CLOEXEC, 0), limit,
                             ProgramFolderOwner(nullptr, home / file.filename()));
}

}  // namespace ps
