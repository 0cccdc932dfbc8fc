#include "core/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace ps {
namespace {

uint64_t gSyncs = 0;

BeforeSyncHook& Hook() {
    static BeforeSyncHook hook;
    return hook;
}

}  // namespace

bool SyncFileData(int fd) {
    ++gSyncs;
    return ::fdatasync(fd) == 0;
}

bool SyncFile(int fd) {
    ++gSyncs;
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
    return gSyncs;
}

void SetBeforeSyncHook(BeforeSyncHook hook) {
    Hook() = std::move(hook);
}

void BeforeSync(const std::filesystem::path& file, uint64_t offset, std::string_view bytes) {
    if (Hook()) Hook()(file, offset, bytes);
}

}  // namespace ps
