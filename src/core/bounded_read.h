// Reading a file the station keeps no more than it can hold: a file grown past any size the
// station writes is not read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ps {

// At most limit bytes of the rest of an opened file (fewer where it ends first); nullopt, with
// errno in error, when a read failed.
std::optional<std::string> ReadOpenedBytesAtMost(int fd, size_t limit, int& error);

// Exactly size bytes of an opened file from offset at; nullopt where a read failed or the file
// ends before them.
std::optional<std::string> ReadBytesAt(int fd, uint64_t at, size_t size);

}  // namespace ps
