#include "tickets/card_numbers.h"

namespace ps {

namespace {

constexpr size_t kCodeReaderLength = 20;
constexpr size_t kMifareLength = 50;
// A tap reader that prefixes the id with this marker sends the id at characters 9 to 16.
constexpr std::string_view kMifareMarker = "01060000";

// Readers send blanks, punctuation, CR LF and whatever noise the line picks up: only the Latin
// letters and the digits belong to the number.
std::string KeepLettersAndDigits(std::string_view text) {
    std::string out;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

std::string LastChars(std::string s, size_t n) {
    return s.size() > n ? s.substr(s.size() - n) : s;
}

}  // namespace

std::string FilterCardNo(std::string_view text) {
    return LastChars(KeepLettersAndDigits(text), kCodeReaderLength);
}

std::string FormatMifareCardNo(std::string_view text, bool upDown) {
    std::string s = KeepLettersAndDigits(text);
    if (s.find(kMifareMarker) != std::string::npos) {
        // Characters 9 to 16 counted from the start, wherever the marker was found.
        s = (s.size() > 8 ? s.substr(8, 8) : std::string()) + "00";
    }
    if (s.size() == 10 && s.starts_with("00")) s = s.substr(2);
    s = LastChars(std::move(s), kMifareLength);
    if (upDown) {
        // The readers of that make deliver the id's bytes the other way round.
        std::string reversed;
        for (int pair = 3; pair >= 0; --pair) {
            const size_t at = static_cast<size_t>(pair) * 2;
            if (at < s.size()) reversed += s.substr(at, 2);
        }
        s = reversed;
    }
    return s;
}

}  // namespace ps
