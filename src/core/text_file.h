// Text files in the system code page (Big5) with CR LF line ends, read and written as UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

class Folder;
class ProgramFolder;

// What a site's file holds, read as ReadSitesFile (core/regular_file.h) reads it: a regular file
// of at most limit bytes, a link followed only where the site made it, never waited on. nullopt
// when it cannot be read: error is ENOENT when there is no file, another errno when a file is
// there and cannot be read (no permission, a read error underneath, EINVAL for a folder, fifo or
// device in its place, EFBIG for one past limit, ELOOP for another user's link).
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path, size_t limit,
                                         int& error);
// The whole file as UTF-8, read the same way; nullopt when it cannot be read.
std::optional<std::string> ReadBig5File(const std::filesystem::path& path, size_t limit);
// Lines of the file without their CR LF (or LF) ends. why, when given, hears why a file that is
// there was not read (what stood there, or what the system said); it stays empty when none is.
std::optional<std::vector<std::string>> ReadBig5Lines(const std::filesystem::path& path,
                                                      size_t limit, std::string* why = nullptr);
// The most of a site's key file that is read (DiscountCard.key, TicketCard.key, EInvoiceQR.key,
// IPassSignOn.key: a line or two of hex digits).
constexpr size_t kKeyFileLimit = 4096;
// Appends one line and CR LF, creating the file when missing, never to another user's file (one in
// its place is moved aside, as a money file's is: core/regular_file.h). False when it could not be
// written.
bool AppendBig5Line(const std::filesystem::path& path, std::string_view utf8Line);
bool AppendBig5Line(const char* path, std::string_view utf8Line);
// The same, telling why it was not written (the errno of the step that failed). before, when
// given, hears the offset the line is about to be written at, after the file is open and before
// the write, and may stop the write by returning false (error: EIO). A line the disk takes only in
// part is cut off again, so a file never keeps half a line.
// in: the program folder the file is in (core/regular_file.h), told of a link moved aside; the
// writers that have none (tests, tools) still never write through a link.
bool AppendBig5Line(const char* path, std::string_view utf8Line, int& error,
                    const std::function<bool(uint64_t at)>& before = {},
                    const ProgramFolder* in = nullptr);
// Replaces the file as a whole: written beside it, flushed to disk, then renamed into place, so a
// power cut leaves either the old file or the new one.
bool WriteBig5FileAtomic(const std::filesystem::path& path, std::string_view utf8Content,
                         const ProgramFolder* in = nullptr);
// A link in the file's place is moved aside first (core/regular_file.h), under the free name of
// aside when one is given. kept, when given, is handed the new file open for reading and writing
// in place of closing it: a writer that goes on writing it never opens by name what took the name
// after the rename.
bool WriteBytesAtomic(const std::filesystem::path& path, std::string_view bytes,
                      const std::filesystem::path& aside = {}, const ProgramFolder* in = nullptr,
                      int* kept = nullptr);
// Replaces a site's file as WriteBytesAtomic does, keeping its permission bits, but only where the
// station may write it: the rename would replace a file in a writable folder whatever the file's
// own permissions, and a site that made a file read-only (for every user: root too) meant it.
// A symbolic link the site made in the file's place (core/regular_file.h) is followed: the file
// it names is replaced, or kept where read-only. False with the reason in error when the file was
// left as it is or could not be written.
bool ReplaceWritableFile(const std::filesystem::path& path, std::string_view bytes, int& error,
                         const ProgramFolder* in = nullptr);
// The same with the temporary file at a given place on the same file system, so that a folder
// another handler reads never shows a half-written file; the file's folder is synced as well.
bool WriteBytesAtomicVia(const std::filesystem::path& temp, const std::filesystem::path& path,
                         std::string_view bytes, const std::filesystem::path& aside = {},
                         const ProgramFolder* in = nullptr, int* kept = nullptr);

// The same in folders already opened (core/regular_file.h): the file is made, and renamed into
// place, in the folders as they were checked. Without a temporary name, it is made beside the
// file as "." name ".tmp".
bool WriteBytesAtomicIn(const Folder& tempFolder, const std::string& tempName, const Folder& folder,
                        const std::string& name, std::string_view bytes, const ProgramFolder* in,
                        const std::string& aside = {}, int* kept = nullptr);
bool WriteBytesAtomicIn(const Folder& folder, const std::string& name, std::string_view bytes,
                        const ProgramFolder* in);

std::vector<std::string> SplitLines(std::string_view text);
// The pieces between the separators, empty ones kept ("a^^b" gives three).
std::vector<std::string> SplitText(std::string_view text, std::string_view sep);

}  // namespace ps
