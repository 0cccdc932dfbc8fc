// The one place where text changes encoding: UTF-8 inside the station, Big5 (code page 950)
// in files and on the wire.
#pragma once

#include <string>
#include <string_view>

namespace ps {

struct Big5Text {
    std::string bytes;
    // Characters that code page 950 cannot hold; each became kBig5Substitute.
    int substituted = 0;
};

// What stands for a character that Big5 cannot hold. Never "?": that is the field separator.
inline constexpr std::string_view kBig5Substitute = "\xEF\xBC\x9F";  // fullwidth question mark

Big5Text Utf8ToBig5(std::string_view utf8);
// Bytes that are not Big5 become U+FFFD; the rest of the text is kept.
std::string Big5ToUtf8(std::string_view big5);
// Keeps valid UTF-8 and turns each invalid byte into U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
// Length of the UTF-8 sequence starting at bytes[at], or 0 when it is not valid there.
size_t Utf8SequenceLength(std::string_view bytes, size_t at);

}  // namespace ps
