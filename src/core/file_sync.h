// Where the station's files reach the disk: every fsync and fdatasync goes through here, so the
// benchmarks can count them, and a test can stop the station between a write and its sync to see
// what a power cut at that moment leaves behind.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace ps {

// Flushes a file's data (and the size that reads it back) to the disk; false when it failed.
bool SyncFileData(int fd);
// Writes the bytes at the offset and makes them durable as a write followed by SyncFileData
// would, in one call where the kernel can; false when the write or its sync failed. Only the
// bytes given are made durable: earlier bytes still unsynced need SyncFileData.
bool WriteDataSynced(int fd, std::string_view bytes, uint64_t offset);
// Flushes a file's data and all its metadata.
bool SyncFile(int fd);
// Flushes a folder, so the names made, moved or removed in it survive a power cut.
bool SyncFolder(const std::filesystem::path& folder);

// How many syncs (file or folder) this process has made so far.
uint64_t FileSyncCount();

// Called once bytes are to be written at an offset of a file and before their sync (before the
// write itself where write and sync are one call): a test stands in for a power cut there. None
// is set in service. A hook is the setting thread's own.
using BeforeSyncHook =
    std::function<void(const std::filesystem::path& file, uint64_t offset, std::string_view bytes)>;
void SetBeforeSyncHook(BeforeSyncHook hook);
void BeforeSync(const std::filesystem::path& file, uint64_t offset, std::string_view bytes);

// A disk full or failing under a file: a file system still takes a file's bytes into a block the
// file already holds, so a full disk shows at a journal's write only once its last block is full.
// A test stands in for the disk at the moment it fills by refusing the file's writes here. None
// is set in service. A refusal is the setting thread's own. error: what the refused write says
// (errno), a full disk unless told otherwise (a failing one: EIO).
using WriteRefusal = std::function<bool(const std::filesystem::path& file)>;
void SetWriteRefusal(WriteRefusal refusal, int error = ENOSPC);
bool WriteRefused(const std::filesystem::path& file);

// A folder that reads but will not let a file go (a read-only mount): a test stands in for it by
// refusing the removal of a file there, and its rename out. None is set in service. A refusal is
// the setting thread's own; a refused removal says EROFS.
using RemoveRefusal = std::function<bool(const std::filesystem::path& file)>;
void SetRemoveRefusal(RemoveRefusal refusal);
bool RemoveRefused(const std::filesystem::path& file);

}  // namespace ps
