#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace ps {
namespace {

class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            // What the system said: the code page's module not found, no file descriptor left.
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to +
                                     ": " + std::strerror(errno));
        }
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts as much as it can; returns the position where conversion stopped.
    size_t convert(std::string_view in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[256];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            const size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) break;
        }
        char* dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        return in.size() - left;
    }

  private:
    iconv_t cd_;
};

}  // namespace

size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    const bool overlong =
        (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Code page 950 keeps the ASCII bytes as they are, so most of the station's lines (messages,
// records, stored reports) need no conversion at all.
// Where the first byte past ASCII is at or after `from`; the size when there is none. Eight
// bytes a step: the lines are long and mostly ASCII.
size_t AsciiEnd(std::string_view s, size_t from = 0) {
    size_t i = from;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

bool IsAscii(std::string_view s) {
    return AsciiEnd(s) == s.size();
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {

// One run of non-ASCII bytes through the code page: its invalid bytes become U+FFFD, and each
// character that code page 950 lacks becomes the substitute.
void AppendBig5Run(std::string_view run, Big5Text& out) {
    const std::string utf8 = SanitizeUtf8(run);
    // One per thread: the conversion state is reset per call, and stations may run side by side
    // on threads of their own.
    static thread_local Iconv cv("CP950", "UTF-8");
    std::string_view rest = utf8;
    while (!rest.empty()) {
        const size_t done = cv.convert(rest, out.bytes);
        if (done >= rest.size()) break;
        // One character that code page 950 lacks: put the substitute in its place.
        const size_t n = Utf8SequenceLength(rest, done);
        cv.convert(kBig5Substitute, out.bytes);
        ++out.substituted;
        rest.remove_prefix(done + (n ? n : 1));
    }
}

struct RunHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The station converts the same few words (the fee's name, "元", the screen's texts) over and
// over: their Big5 form is kept, up to a bound.
const Big5Text& Big5OfRun(std::string_view run) {
    constexpr size_t kMaxKept = 256;
    constexpr size_t kMaxKeptRun = 64;
    // One per thread, like the converters: stations may run side by side on threads of their own.
    static thread_local std::unordered_map<std::string, Big5Text, RunHash, std::equal_to<>> kept;
    if (auto it = kept.find(run); it != kept.end()) return it->second;
    static thread_local Big5Text once;  // a run too long to keep
    if (run.size() > kMaxKeptRun) {
        once = {};
        AppendBig5Run(run, once);
        return once;
    }
    // Kept only once converted: a conversion that fails (the code page cannot be loaded while
    // the station has no file descriptor to spare) must not leave the run kept as nothing.
    Big5Text out;
    AppendBig5Run(run, out);
    if (kept.size() >= kMaxKept) kept.clear();
    return kept.emplace(std::string(run), std::move(out)).first->second;
}

}  // namespace

Big5Text Utf8ToBig5(std::string_view utf8) {
    size_t end = AsciiEnd(utf8);
    if (end == utf8.size()) return Big5Text{std::string(utf8), 0};
    // Code page 950 keeps ASCII as it is and holds no state between characters, so the text
    // converts run by run: ASCII copied, the rest through the code page.
    Big5Text result;
    result.bytes.reserve(utf8.size());
    size_t at = 0;
    while (at < utf8.size()) {
        if (at != 0) end = AsciiEnd(utf8, at);
        result.bytes.append(utf8.substr(at, end - at));
        at = end;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) ++end;
        if (end == at) continue;
        const Big5Text& run = Big5OfRun(utf8.substr(at, end - at));
        result.bytes += run.bytes;
        result.substituted += run.substituted;
        at = end;
    }
    return result;
}

std::string Big5ToUtf8(std::string_view big5) {
    if (IsAscii(big5)) return std::string(big5);
    static thread_local Iconv cv("UTF-8", "CP950");
    std::string out;
    out.reserve(big5.size() * 3 / 2);
    std::string_view rest = big5;
    while (!rest.empty()) {
        const size_t done = cv.convert(rest, out);
        if (done >= rest.size()) break;
        out += kReplacement;
        rest.remove_prefix(done + 1);
    }
    return out;
}

}  // namespace ps
