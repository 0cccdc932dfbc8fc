#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_sync.h"
#include "core/outside_text.h"

namespace ps {

namespace fs = std::filesystem;

RegularFile OpenRegularFile(const std::filesystem::path& file, int flags, mode_t mode) {
    RegularFile out;
    // Not blocking: a fifo planted there would otherwise hold the open until a writer came.
    const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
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

namespace {

// The program folders of this thread's stations, the last made first asked: a list through the
// folders themselves, so that a station ended in the program's exit handlers, after this
// thread's objects are gone, still finds it.
thread_local ProgramFolder* lastFolder = nullptr;

fs::path Absolute(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

fs::path WithoutSlash(fs::path p) {
    if (!p.empty() && !p.has_filename()) p = p.parent_path();
    return p;
}

// The program folder a folder is a working folder of.
const ProgramFolder* WorkingFolderOf(const fs::path& folder) {
    if (!lastFolder) return nullptr;
    const fs::path parent = WithoutSlash(Absolute(folder)).parent_path();
    for (const ProgramFolder* f = lastFolder; f; f = f->earlier())
        if (f->home() == parent) return f;
    return nullptr;
}

void Tell(const MovedAside& m) {
    if (!lastFolder) return;
    const fs::path from = Absolute(m.from);
    for (const ProgramFolder* f = lastFolder; f; f = f->earlier()) {
        const fs::path rel = from.lexically_relative(f->home());
        if (!rel.empty() && *rel.begin() != "..") return f->say(m);
    }
}

// What is found at the name, when it is a link the station must not write through.
std::optional<std::string> LinkAt(const fs::path& name, bool folder) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path to = fs::read_symlink(name, ec);
        return "a symbolic link to " + QuotedOutside(ec ? std::string("?") : to.string());
    }
    if (!folder && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return "a hard link (" + std::to_string(st.st_nlink) + " names)";
    return std::nullopt;
}

fs::path LinkAside(const fs::path& name) {
    return WithoutSlash(name).string() + ".link";
}

}  // namespace

bool MoveAside(const fs::path& name, const fs::path& wanted, std::string what) {
    MovedAside m{name, FreeName(wanted), std::move(what), 0};
    if (::rename(name.c_str(), m.to.c_str()) != 0) {
        m.error = errno;
        m.to.clear();
        Tell(m);
        errno = m.error;
        return false;
    }
    // The move reaches the disk before anything of the station's takes the name.
    SyncFolder(name.parent_path().empty() ? fs::path(".") : name.parent_path());
    Tell(m);
    return true;
}

ProgramFolder::ProgramFolder(std::filesystem::path home, std::function<void(const MovedAside&)> say)
    : home_(WithoutSlash(Absolute(home))), say_(std::move(say)), earlier_(lastFolder) {
    lastFolder = this;
}

ProgramFolder::~ProgramFolder() {
    for (ProgramFolder** at = &lastFolder; *at; at = &(*at)->earlier_) {
        if (*at == this) {
            *at = earlier_;
            return;
        }
    }
}

fs::path FreeName(const fs::path& wanted) {
    std::error_code ec;
    fs::path to = wanted;
    for (int n = 2; fs::exists(fs::symlink_status(to, ec)) && n < 1000; ++n)
        to = wanted.parent_path() / (wanted.filename().string() + "." + std::to_string(n));
    return to;
}

bool RealFolder(const fs::path& folder) {
    if (!WorkingFolderOf(folder)) return true;
    const fs::path name = WithoutSlash(folder);
    const auto link = LinkAt(name, true);
    if (!link) return true;
    if (!MoveAside(name, LinkAside(name), *link)) return false;
    if (::mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) return false;
    SyncFolder(name.parent_path());
    return true;
}

void MakeRealFolder(const fs::path& folder, std::error_code& ec) {
    RealFolder(folder);
    fs::create_directories(folder, ec);
}

std::string LinkNotMovedAside(int error) {
    return std::string("a link that could not be moved aside: ") + std::strerror(error);
}

bool OwnName(const fs::path& file, const fs::path& aside, bool* moved) {
    if (moved) *moved = false;
    if (!RealFolder(file.parent_path().empty() ? fs::path(".") : file.parent_path())) return false;
    const auto link = LinkAt(file, false);
    if (!link) return true;
    if (!MoveAside(file, aside.empty() ? LinkAside(file) : aside, *link)) return false;
    if (moved) *moved = true;
    return true;
}

RegularFile OpenOwnFile(const fs::path& file, int flags, mode_t mode, const fs::path& aside) {
    if (!OwnName(file, aside)) {
        RegularFile out;
        out.error = errno ? errno : EIO;
        out.refused = true;
        out.why = LinkNotMovedAside(out.error);
        return out;
    }
    return OpenRegularFile(file, flags, mode);
}

}  // namespace ps
