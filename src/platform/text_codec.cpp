#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace ps {
namespace {

class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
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

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not valid there.
size_t utf8SequenceLength(std::string_view s, size_t i) {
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

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Code page 950 keeps the ASCII bytes as they are, so most of the station's lines (messages,
// records, stored reports) need no conversion at all.
bool IsAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8SequenceLength(bytes, i);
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

Big5Text Utf8ToBig5(std::string_view utf8In) {
    if (IsAscii(utf8In)) return Big5Text{std::string(utf8In), 0};
    const std::string utf8 = SanitizeUtf8(utf8In);
    // One per thread: the conversion state is reset per call, and stations may run side by side
    // on threads of their own.
    static thread_local Iconv cv("CP950", "UTF-8");
    Big5Text result;
    result.bytes.reserve(utf8.size());
    std::string_view rest = utf8;
    while (!rest.empty()) {
        const size_t done = cv.convert(rest, result.bytes);
        if (done >= rest.size()) break;
        // One character that code page 950 lacks: put the substitute in its place.
        const size_t n = utf8SequenceLength(rest, done);
        cv.convert(kBig5Substitute, result.bytes);
        ++result.substituted;
        rest.remove_prefix(done + (n ? n : 1));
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
