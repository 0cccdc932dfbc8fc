// Caption text as the key handler measures and cuts it: by characters (a Chinese character is
// one, not three bytes), trimming blanks only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ps {

inline bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

inline size_t CharCount(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += IsUtf8Continuation(c) ? 0 : 1;
    return n;
}

// The text without its last character.
inline std::string DropLastChar(std::string_view s) {
    if (s.empty()) return {};
    size_t end = s.size() - 1;
    while (end > 0 && IsUtf8Continuation(s[end])) --end;
    return std::string(s.substr(0, end));
}

// The text without leading and trailing blanks.
inline std::string TrimBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace ps
