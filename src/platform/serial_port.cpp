/*
 * Turns a settings text such as "9600,N,8,1" into SerialSettings by splitting on commas, parsing
 * each number whole and checking parity and ranges; any deviation gives nullopt.
 */
#include "platform/serial_port.h"

#include <charconv>
#include <vector>

namespace ps {

std::optional<SerialSettings> ParseSerialSettings(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Running to text.size() inclusive closes the last field, so a trailing comma adds a fifth,
    // empty part and fails.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 4 || parts[1].size() != 1) return std::nullopt;
    auto num = [](std::string_view s, int& out) {
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        // The whole field must be digits: "8x" parses 8 but leaves ptr short, so it fails.
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    SerialSettings s;
    if (!num(parts[0], s.baud) || !num(parts[2], s.dataBits) || !num(parts[3], s.stopBits)) {
        return std::nullopt;
    }
    const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    if (std::string_view("NEOMS").find(p) == std::string_view::npos) return std::nullopt;
    s.parity = p;
    if (s.baud <= 0 || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2)) {
        return std::nullopt;
    }
    return s;
}

}  // namespace ps
