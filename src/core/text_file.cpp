#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/file_sync.h"
#include "core/regular_file.h"
#include "platform/text_codec.h"

namespace ps {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path, size_t limit,
                                         int& error) {
    ReadRegular read = ReadSitesFile(path, limit);
    error = read.bytes ? 0 : read.error ? read.error : EIO;
    return std::move(read.bytes);
}

std::optional<std::string> ReadBig5File(const std::filesystem::path& path, size_t limit) {
    int error = 0;
    auto bytes = ReadFileBytes(path, limit, error);
    if (!bytes) return std::nullopt;
    return Big5ToUtf8(*bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::string>> ReadBig5Lines(const std::filesystem::path& path,
                                                      size_t limit, std::string* why) {
    ReadRegular read = ReadSitesFile(path, limit);
    if (why) why->clear();
    if (!read.bytes) {
        if (why && read.error != ENOENT) *why = read.why;
        return std::nullopt;
    }
    return SplitLines(Big5ToUtf8(*read.bytes));
}

bool AppendBig5Line(const std::filesystem::path& path, std::string_view utf8Line) {
    return AppendBig5Line(path.c_str(), utf8Line);
}

bool AppendBig5Line(const char* path, std::string_view utf8Line) {
    int error = 0;
    return AppendBig5Line(path, utf8Line, error);
}

bool AppendBig5Line(const char* path, std::string_view utf8Line, int& error,
                    const std::function<bool(uint64_t at)>& before, const ProgramFolder* in) {
    error = 0;
    std::string bytes = Utf8ToBig5(utf8Line).bytes;
    bytes += "\r\n";
    if (WriteRefused(path)) {
        error = errno;
        return false;
    }
    // One write at the end of the file: a line is never interleaved with another writer's.
    // Never through a link nor into another user's file: the line goes to a file of the station's
    // own under the name (the station reads its write-downs back from its logs).
    const RegularFile opened = OpenOwnMoneyFile(in, path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    const int fd = opened.fd;
    if (fd < 0) {
        error = opened.error;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    const auto at = static_cast<uint64_t>(st.st_size);
    errno = 0;
    if (before && !before(at)) {
        error = errno ? errno : EIO;
        ::close(fd);
        return false;
    }
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            // What the disk took of the line goes again: the next line starts where this one
            // would have.
            [[maybe_unused]] const bool cut =
                done == 0 || ::ftruncate(fd, static_cast<off_t>(at)) == 0;
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Every byte of the line is in the file: a close that fails now takes none of them back.
    ::close(fd);
    return true;
}

bool WriteBytesAtomic(const std::filesystem::path& path, std::string_view bytes,
                      const std::filesystem::path& aside, const ProgramFolder* in, int* kept) {
    return WriteBytesAtomicVia(path.parent_path() / ("." + path.filename().string() + ".tmp"), path,
                               bytes, aside, in, kept);
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteBytesAtomicVia(const std::filesystem::path& temp, const std::filesystem::path& path,
                         std::string_view bytes, const std::filesystem::path& aside,
                         const ProgramFolder* in, int* kept) {
    const Folder tempFolder = OpenFolder(in, FolderOf(temp), false);
    const Folder folder = OpenFolder(in, FolderOf(path), false);
    if (!tempFolder.ok() || !folder.ok()) {
        errno = tempFolder.ok() ? folder.error : tempFolder.error;
        return false;
    }
    return WriteBytesAtomicIn(tempFolder, temp.filename().string(), folder,
                              path.filename().string(), bytes, in,
                              aside.empty() ? std::string() : aside.filename().string(), kept);
}

bool WriteBytesAtomicIn(const Folder& folder, const std::string& name, std::string_view bytes,
                        const ProgramFolder* in) {
    return WriteBytesAtomicIn(folder, "." + name + ".tmp", folder, name, bytes, in);
}

namespace {

// WriteBytesAtomicIn; sites: a site's file, whose second name of the site's owners stays.
bool ReplaceIn(const Folder& tempFolder, const std::string& tempName, const Folder& folder,
               const std::string& name, std::string_view bytes, const ProgramFolder* in,
               const std::string& aside, int* kept, bool sites) {
    // The file is made, and renamed into place, in the folders as they were checked, whatever
    // takes their names meanwhile. A disk with no file left to make (a test stands in for it by
    // refusing the new file) refuses it here.
    if (WriteRefused(tempFolder.path() / tempName)) return false;
    const int fd = OpenOwnFileIn(in, tempFolder, tempName,
                                 (kept ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, 0644)
                       .fd;
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && SyncFileData(fd);
    if (!kept) ok = (::close(fd) == 0) && ok;
    // The file kept open goes to the caller only once it holds the name.
    const auto drop = [&] {
        if (kept) ::close(fd);
    };
    // A link in the file's place is kept for the operator, not replaced unseen.
    const bool own = sites ? OwnSitesNameIn(in, folder, name) : OwnNameIn(in, folder, name, aside);
    if (!ok || !own ||
        ::renameat(tempFolder.fd(), tempName.c_str(), folder.fd(), name.c_str()) != 0) {
        // The caller hears why the write failed, not how the clearing up went.
        const int why = errno;
        ::unlinkat(tempFolder.fd(), tempName.c_str(), 0);
        drop();
        errno = why;
        return false;
    }
    // The rename itself must reach the disk before the file counts as written.
    SyncFile(folder.fd());
    if (kept) *kept = fd;
    return true;
}

}  // namespace

bool WriteBytesAtomicIn(const Folder& tempFolder, const std::string& tempName, const Folder& folder,
                        const std::string& name, std::string_view bytes, const ProgramFolder* in,
                        const std::string& aside, int* kept) {
    return ReplaceIn(tempFolder, tempName, folder, name, bytes, in, aside, kept, false);
}

namespace {

// A site's symbolic link in place of its file (the site keeps it elsewhere): the file it names.
std::optional<std::filesystem::path> SitesFileThroughLink(const std::filesystem::path& path) {
    const auto link = JudgeLink(path);
    if (!link || !link->link || !link->sites) return std::nullopt;
    // Where a chain of links ends.
    std::error_code ec;
    auto target = std::filesystem::weakly_canonical(link->target, ec);
    if (ec) return std::nullopt;
    return target;
}

}  // namespace

bool ReplaceWritableFile(const std::filesystem::path& path, std::string_view bytes, int& error,
                         const ProgramFolder* in) {
    error = 0;
    // The site keeps the file elsewhere: the file the link names is the one replaced (or kept,
    // where it is read-only), the link stays.
    if (const auto target = SitesFileThroughLink(path))
        return ReplaceWritableFile(*target, bytes, error, nullptr);
    // A link another user put in the file's place is no file of the site's: it is moved aside,
    // not asked. The site's own file is replaced whatever its names: a backup's second name keeps
    // the old bytes; another user's second name is moved aside.
    const Folder folder = OpenFolder(in, FolderOf(path), false);
    const std::string name = path.filename().string();
    struct stat st {};
    const bool exists = folder.ok() &&
                        ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(st.st_mode) &&
                        (st.st_nlink == 1 || SitesOwner(st.st_uid, ProgramFolderOwner(in, path)));
    if (exists &&
        ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)) {
        error = (st.st_mode & 0222) == 0 ? EACCES : errno;
        return false;
    }
    if (!folder.ok() ||
        !ReplaceIn(folder, "." + name + ".tmp", folder, name, bytes, in, {}, nullptr, true)) {
        // Most often the folder: the file beside it that the replacement needs cannot be made.
        const auto where = FolderOf(path);
        error = ::faccessat(AT_FDCWD, where.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ? errno : EIO;
        return false;
    }
    if (exists) ::chmod(path.c_str(), st.st_mode & 07777);
    return true;
}

bool WriteBig5FileAtomic(const std::filesystem::path& path, std::string_view utf8Content,
                         const ProgramFolder* in) {
    return WriteBytesAtomic(path, Utf8ToBig5(utf8Content).bytes, {}, in);
}

std::vector<std::string> SplitText(std::string_view text, std::string_view sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(sep, start)) != std::string_view::npos; start = at + sep.size())
        parts.emplace_back(text.substr(start, at - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

}  // namespace ps
