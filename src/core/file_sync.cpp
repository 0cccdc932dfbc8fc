/*
 * Wraps the sync and write system calls the station uses and counts each sync call in a
 * process-wide atomic. It also holds per-thread test hooks: a callback run before a sync, and
 * predicates that refuse a file's writes or removals with a chosen errno. WriteDataSynced tries
 * one pwritev2 with RWF_DSYNC, and once the kernel refuses that flag it switches, for the whole
 * process, to pwrite followed by fdatasync.
 */
#include "core/file_sync.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace ps {
namespace {

// Relaxed ordering is enough because the count is read only as a total and orders no other memory.
std::atomic<uint64_t> gSyncs = 0;

// Each thread's own: a station runs on one thread, and a test that hooks its syncs hears only
// its own station, also while other stations run on other threads.
BeforeSyncHook& Hook() {
    static thread_local BeforeSyncHook hook;
    return hook;
}

}  // namespace

bool SyncFileData(int fd) {
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    return ::fdatasync(fd) == 0;
}

bool WriteDataSynced(int fd, std::string_view bytes, uint64_t offset) {
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    // A kernel or file system without synced writes is asked once, then written and synced
    // in two steps.
    static std::atomic<bool> syncedWrites = true;
    size_t done = 0;
    // syncedWrites is shared by every thread; once cleared it stays cleared, so later calls go
    // straight to pwrite and fdatasync.
    while (syncedWrites && done < bytes.size()) {
        iovec piece{const_cast<char*>(bytes.data() + done), bytes.size() - done};
        const ssize_t n = ::pwritev2(fd, &piece, 1, static_cast<off_t>(offset + done), RWF_DSYNC);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && done == 0 &&
                   (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) {
            // Only a refusal before any byte was written switches over; a failure after a partial
            // write returns false instead.
            syncedWrites = false;
        } else {
            return false;
        }
    }
    // Reached with every byte written by pwritev2, or with done still 0 after the switch; an empty
    // write returns true here without any system call.
    if (done == bytes.size()) return true;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    // The fallback's single fdatasync flushes all of the file's unsynced data, not only these
    // bytes.
    return ::fdatasync(fd) == 0;
}

bool SyncFile(int fd) {
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd) == 0;
}

bool SyncFolder(const std::filesystem::path& folder) {
    // An empty path stands for the current folder.
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = SyncFile(fd);
    ::close(fd);
    return ok;
}

uint64_t FileSyncCount() {
    return gSyncs.load(std::memory_order_relaxed);
}

void SetBeforeSyncHook(BeforeSyncHook hook) {
    Hook() = std::move(hook);
}

void BeforeSync(const std::filesystem::path& file, uint64_t offset, std::string_view bytes) {
    if (Hook()) Hook()(file, offset, bytes);
}

namespace {
WriteRefusal& Refusal() {
    static thread_local WriteRefusal refusal;
    return refusal;
}
int& RefusalError() {
    static thread_local int error = ENOSPC;
    return error;
}
}  // namespace

void SetWriteRefusal(WriteRefusal refusal, int error) {
    Refusal() = std::move(refusal);
    RefusalError() = error;
}

bool WriteRefused(const std::filesystem::path& file) {
    if (!Refusal() || !Refusal()(file)) return false;
    // Setting errno lets the caller report the refusal as though the write itself had failed.
    errno = RefusalError();
    return true;
}

namespace {
RemoveRefusal& Removal() {
    static thread_local RemoveRefusal refusal;
    return refusal;
}
}  // namespace

void SetRemoveRefusal(RemoveRefusal refusal) {
    Removal() = std::move(refusal);
}

bool RemoveRefused(const std::filesystem::path& file) {
    if (!Removal() || !Removal()(file)) return false;
    errno = EROFS;
    return true;
}

}  // namespace ps
