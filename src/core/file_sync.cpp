#include "core/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace ps {
namespace {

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

bool SyncFile(int fd) {
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd) == 0;
}

bool SyncFolder(const std::filesystem::path& folder) {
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

}  // namespace ps
