#include "core/ini_file.h"

#include <vector>

#include "core/conversions.h"
#include "core/text_file.h"
#include "platform/text_codec.h"

namespace ps {
namespace {

constexpr size_t kValueBufferBytes = 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "[name]" gives name; anything else nullopt.
std::optional<std::string_view> sectionOf(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};
std::optional<KeyLine> keyOf(std::string_view line) {
    const auto t = trim(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// Cuts a value to what the 1024-byte buffer of the code page holds, never inside a character.
std::string cutToBuffer(const std::string& utf8) {
    const std::string big5 = Utf8ToBig5(utf8).bytes;
    if (big5.size() < kValueBufferBytes) return utf8;
    size_t i = 0;
    while (i < big5.size()) {
        const size_t len = static_cast<unsigned char>(big5[i]) >= 0x81 ? 2 : 1;
        if (i + len > kValueBufferBytes - 1) break;
        i += len;
    }
    return Big5ToUtf8(std::string_view(big5).substr(0, i));
}

}  // namespace

std::string IniText::ReadIni(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const auto& line : lines_) {
        if (auto s = sectionOf(line)) {
            inSection = EqualsIgnoreCase(*s, section);
            continue;
        }
        if (!inSection) continue;
        if (auto kv = keyOf(line); kv && EqualsIgnoreCase(kv->key, key))
            return cutToBuffer(std::string(kv->value));
    }
    return "ERROR";
}

void IniText::WriteIni(std::string_view section, std::string_view key, std::string_view value) {
    auto& lines = lines_;
    const std::string entry = std::string(key) + "=" + std::string(value);

    bool inSection = false;
    bool replaced = false;
    std::optional<size_t> lastOfSection;  // where a new key goes: after the section's last entry
    for (size_t i = 0; i < lines.size() && !replaced; ++i) {
        if (auto s = sectionOf(lines[i])) {
            if (inSection) break;
            inSection = EqualsIgnoreCase(*s, section);
            if (inSection) lastOfSection = i;
        } else if (auto kv = keyOf(lines[i]); inSection && kv) {
            if (EqualsIgnoreCase(kv->key, key)) {
                lines[i] = entry;
                replaced = true;
            }
            lastOfSection = i;
        }
    }
    if (!replaced && lastOfSection) {
        lines.insert(lines.begin() + static_cast<long>(*lastOfSection) + 1, entry);
    } else if (!replaced) {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    }
}

// ReadIni, writing and returning the default when the value is exactly "ERROR".
template <class Ini>
std::string ValueOrDefault(Ini& ini, std::string_view section, std::string_view key,
                           std::string_view defaultValue) {
    std::string value = ini.ReadIni(section, key);
    if (value == "ERROR") {
        ini.WriteIni(section, key, defaultValue);
        return std::string(defaultValue);
    }
    return value;
}

std::string IniText::GetIniValue(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) {
    return ValueOrDefault(*this, section, key, defaultValue);
}

std::string IniText::text() const {
    std::string text;
    for (const auto& l : lines_) text += l + "\r\n";
    return text;
}

std::string IniFile::ReadIni(std::string_view section, std::string_view key) const {
    auto lines = ReadBig5Lines(path_);
    if (!lines) return "ERROR";
    return IniText(std::move(*lines)).ReadIni(section, key);
}

bool IniFile::WriteIni(std::string_view section, std::string_view key, std::string_view value) {
    IniText ini;
    if (auto existing = ReadBig5Lines(path_)) ini = IniText(std::move(*existing));
    ini.WriteIni(section, key, value);
    return WriteBig5FileAtomic(path_, ini.text());
}

std::string IniFile::GetIniValue(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) {
    return ValueOrDefault(*this, section, key, defaultValue);
}

}  // namespace ps
