/*
 * Temporary program folders and file helpers for tests. Folders are listed with getdents64,
 * removed depth first and copied recursively through descriptors opened relative to their parent.
 * A TempDir hands its folder to the Reaper thread when one runs and has room; otherwise it removes
 * the folder itself. Only the outermost live RemoveFoldersAside creates and deletes that thread
 * through gReaper. The Big5 helpers convert through the platform codec.
 */
#include "support/station_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text_file.h"
#include "platform/text_codec.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

struct Entry {
    std::string name;
    bool folder = false;
};

// The entries of an open folder (the descriptor is the caller's, freshly opened), read with the
// kernel's own listing call: a kill run lists dozens of small folders, and a directory stream
// costs three more system calls each (a copy of the descriptor, its check, its close).
std::vector<Entry> Entries(int dirFd) {
    std::vector<Entry> out;
    // Aligned so each record can be read in place as a dirent64; a return of 0 (the end) or below
    // 0 (an error) ends the listing.
    alignas(8) char buf[16384];
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            // Advanced before the skips below, so a continue moves on to the next record.
            at += e->d_reclen;
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            bool folder = e->d_type == DT_DIR;
            // When the record carries no type, fstatat without following links decides; a failed
            // stat counts the entry as a file.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                folder = ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(st.st_mode);
            }
            out.push_back({std::string(name), folder});
        }
    }
    return out;
}

int OpenFolderAt(int dirFd, const char* name) {
    // O_NOFOLLOW makes a link in a folder's place fail to open, so removal and copying never
    // descend through a link.
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Depth first: a subfolder is emptied before unlinkat removes it. Every failure is ignored, and
// whatever cannot be removed is left.
void RemoveBelow(int dirFd) {
    for (const auto& e : Entries(dirFd)) {
        if (e.folder) {
            if (const int sub = OpenFolderAt(dirFd, e.name.c_str()); sub >= 0) {
                RemoveBelow(sub);
                ::close(sub);
            }
            ::unlinkat(dirFd, e.name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, e.name.c_str(), 0);
        }
    }
}

bool CopyFile(int fromDir, int toDir, const char* name) {
    const int in = ::openat(fromDir, name, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::openat(toDir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A short write loops for the rest; a write of 0 or an error ends the copy as failed.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            ok = w > 0;
            if (ok) done += w;
        }
    }
    ::close(in);
    // The target's close is checked too, as a write error can first show there.
    if (out >= 0) ok = ::close(out) == 0 && ok;
    return ok;
}

bool CopyBelow(int fromDir, int toDir) {
    bool ok = true;
    for (const auto& e : Entries(fromDir)) {
        if (!e.folder) {
            // The copy runs before && ok, so one failed file does not stop the rest.
            ok = CopyFile(fromDir, toDir, e.name.c_str()) && ok;
            continue;
        }
        // An existing folder is merged into.
        if (::mkdirat(toDir, e.name.c_str(), 0755) != 0 && errno != EEXIST) {
            ok = false;
            continue;
        }
        const int from = OpenFolderAt(fromDir, e.name.c_str());
        const int to = OpenFolderAt(toDir, e.name.c_str());
        ok = from >= 0 && to >= 0 && CopyBelow(from, to) && ok;
        if (from >= 0) ::close(from);
        if (to >= 0) ::close(to);
    }
    return ok;
}

}  // namespace

void RemoveFolder(const std::filesystem::path& folder) {
    const int fd = OpenFolderAt(AT_FDCWD, folder.c_str());
    if (fd < 0) {
        ::unlink(folder.c_str());  // a file in its place, or nothing there
        return;
    }
    // rmdir by path fails, and the folder stays, if anything below it stayed.
    RemoveBelow(fd);
    ::close(fd);
    ::rmdir(folder.c_str());
}

bool CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Example: a/x and a/b/y copied into c give c/x and c/b/y, and same-named files already in c
    // are truncated and rewritten.
    if (::mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) return false;
    const int src = OpenFolderAt(AT_FDCWD, from.c_str());
    const int dst = OpenFolderAt(AT_FDCWD, to.c_str());
    const bool ok = src >= 0 && dst >= 0 && CopyBelow(src, dst);
    if (src >= 0) ::close(src);
    if (dst >= 0) ::close(dst);
    return ok;
}

TempDir::TempDir() {
    // mkdtemp rewrites the six X characters in place, so the template lives in a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "paystation-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = tmpl;
}

namespace {

// The folders waiting for the removal thread, while a RemoveFoldersAside lives.
struct Reaper {
    // take() refuses the 65th waiting folder, which keeps the queue bounded.
    static constexpr size_t kMostWaiting = 64;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::filesystem::path> waiting;
    bool stopping = false;
    std::thread worker;

    // worker is declared last, so the other members exist when the thread first runs.
    Reaper() : worker([this] { work(); }) {}
    ~Reaper() {
        {
            std::lock_guard<std::mutex> g(lock);
            stopping = true;
        }
        wake.notify_one();
        // work() drains every queued folder before it returns, so the join waits for the last
        // removal.
        worker.join();
    }
    // False when too many wait: the caller removes the folder itself.
    bool take(const std::filesystem::path& folder) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (waiting.size() >= kMostWaiting) return false;
            waiting.push_back(folder);
        }
        wake.notify_one();
        return true;
    }
    void work() {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            wake.wait(g, [this] { return stopping || !waiting.empty(); });
            if (waiting.empty()) return;  // stopping, and nothing left
            const std::filesystem::path folder = std::move(waiting.front());
            waiting.pop_front();
            // Unlocked during the slow removal, so take() can queue more meanwhile.
            g.unlock();
            RemoveFolder(folder);
            g.lock();
        }
    }
};

Reaper* gReaper = nullptr;  // the test thread's alone

}  // namespace

RemoveFoldersAside::RemoveFoldersAside() {
    // A nested one leaves started_ false, so only the outermost one deletes the thread.
    if (gReaper) return;
    gReaper = new Reaper();
    started_ = true;
}

RemoveFoldersAside::~RemoveFoldersAside() {
    if (!started_) return;
    delete gReaper;
    gReaper = nullptr;
}

TempDir::~TempDir() {
    // The folder is removed here, on the test thread, when no Reaper runs or its queue is full.
    if (gReaper && gReaper->take(path_)) return;
    RemoveFolder(path_);
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write of 0 or an error stops here and leaves the file partly written.
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    ::close(fd);
}

void WriteBig5(const std::filesystem::path& file, const std::string& utf8Lines) {
    std::string text;
    // Every line SplitLines yields, the last one too, is followed by CR LF.
    for (const auto& line : SplitLines(utf8Lines)) text += line + "\r\n";
    WriteFileBytes(file, Utf8ToBig5(text).bytes);
}

std::string ReadBig5(const std::filesystem::path& file) {
    // A missing or unreadable file reads as empty, the same as an empty file.
    return ReadBig5File(file).value_or("");
}

// Relies on dir and platform being declared before station, so both exist when the Station is
// built.
SimStation::SimStation() : station(std::make_unique<Station>(platform, dir.path())) {}

}  // namespace ps::test
