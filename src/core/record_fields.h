// Reading back the station's own records: a field as one whole number, and a line's first fields
// with the rest of it (the last part may hold the separator).
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace ps {

// The whole text as one number of type T, or nothing: no blank, sign of its own or trailing
// character is let through.
template <typename T>
std::optional<T> NumberOfText(std::string_view text) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// A whole number: a fraction is no field of this kind.
template <std::integral T>
std::optional<T> WholeNumber(std::string_view text) {
    return NumberOfText<T>(text);
}

// A number that may hold a fraction, as the station writes one (a factor).
template <std::floating_point T>
std::optional<T> FractionNumber(std::string_view text) {
    return NumberOfText<T>(text);
}

// The first n fields separated by sep, and what follows the last of them: n + 1 parts, or
// nothing when the text has fewer than n separators.
inline std::optional<std::vector<std::string_view>> FirstFields(std::string_view text, size_t n,
                                                                char sep) {
    std::vector<std::string_view> f;
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t at = text.find(sep, from);
        if (at == std::string_view::npos) return std::nullopt;
        f.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    f.push_back(text.substr(from));
    return f;
}

}  // namespace ps
