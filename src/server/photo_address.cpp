/*
 * Builds the entry-photo address from a path the server names, or returns nothing when the path is
 * refused. It refuses paths that are empty, too long, hold "..", a "." segment or control
 * characters. It splits at either slash kind and percent-encodes each segment.
 */
#include "server/photo_address.h"

namespace ps {
namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> PhotoAddress(std::string_view serverHost, std::string_view photoPath) {
    if (photoPath.empty() || photoPath.size() > kMaxPhotoPath) return std::nullopt;
    if (photoPath.find("..") != std::string_view::npos) return std::nullopt;
    std::string encoded;
    size_t start = 0;
    while (true) {
        size_t end = photoPath.find_first_of("\\/", start);
        const std::string_view segment =
            photoPath.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment == ".") return std::nullopt;
        // Empty segments from doubled or leading slashes add no separator, so "2021\\12\A1.jpg"
        // becomes "2021/12/A1.jpg".
        if (!segment.empty() && !encoded.empty()) encoded += '/';
        for (unsigned char c : segment) {
            if (c < 0x20 || c == 0x7F) return std::nullopt;
            if (Unreserved(c)) {
                encoded += static_cast<char>(c);
            } else {
                static constexpr char kHex[] = "0123456789ABCDEF";
                encoded += '%';
                // High nibble first, so a space (0x20) becomes "%20".
                encoded += kHex[c >> 4];
                encoded += kHex[c & 0x0F];
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A path made only of slashes ends here with nothing.
    if (encoded.empty()) return std::nullopt;
    return "HTTP://" + std::string(serverHost) + ":6688/PhotoIN/" + encoded;
}

}  // namespace ps
