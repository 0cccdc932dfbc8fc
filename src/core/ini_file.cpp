#include "core/ini_file.h"

#include <cctype>
#include <cerrno>
#include <unordered_set>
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

std::string lowerKey(std::string_view section, std::string_view key) {
    // Written in place: the settings load makes one for each of hundreds of keys.
    std::string k(section.size() + key.size() + 1, '\0');
    char* at = k.data();
    for (const char c : section)
        *at++ = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *at++ = '\0';
    for (const char c : key) *at++ = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Cuts a value to what the 1024-byte buffer of the code page holds, never inside a character.
std::string cutToBuffer(const std::string& utf8) {
    // No character takes more bytes in Big5 than in UTF-8: a shorter text always fits.
    if (utf8.size() < kValueBufferBytes) return utf8;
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

IniText::IniText(std::vector<std::string> lines) : lines_(std::move(lines)), raw_(lines_.size()) {}

IniText IniText::FromBytes(std::string_view big5) {
    IniText ini;
    size_t start = 0;
    while (start < big5.size()) {
        size_t end = big5.find('\n', start);
        end = end == std::string_view::npos ? big5.size() : end + 1;
        const std::string_view raw = big5.substr(start, end - start);
        std::string_view body = raw;
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        // Most lines are plain ASCII and need no decoding.
        ini.lines_.push_back(isAscii(body) ? std::string(body) : Big5ToUtf8(body));
        ini.raw_.emplace_back(std::string(raw));
        start = end;
    }
    return ini;
}

void IniText::Index() const {
    if (indexed_) return;
    indexed_ = true;
    first_.clear();
    std::optional<std::string_view> section;
    for (const auto& line : lines_) {
        if (auto s = sectionOf(line)) {
            section = *s;
            continue;
        }
        if (!section) continue;
        if (auto kv = keyOf(line)) first_.try_emplace(lowerKey(*section, kv->key), kv->value);
    }
}

std::string IniText::ReadIni(std::string_view section, std::string_view key) const {
    if (indexed_) {
        const auto found = first_.find(lowerKey(section, key));
        return found == first_.end() ? std::string("ERROR") : cutToBuffer(found->second);
    }
    // One key: a walk over the lines costs less than the index.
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

std::vector<size_t> IniText::UnreadableLines() const {
    std::vector<size_t> bad;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = lines_[i];
        bool control = false;
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            control = control || (u < 0x20 && c != '\t') || u == 0x7F;
        }
        const auto t = trim(line);
        const bool readable = t.empty() || t.front() == ';' || sectionOf(line) || keyOf(line);
        if (control || !readable) bad.push_back(i + 1);
    }
    return bad;
}

bool IniText::Has(std::string_view section, std::string_view key) const {
    Index();
    return first_.contains(lowerKey(section, key));
}

void IniText::WriteIni(std::string_view section, std::string_view key, std::string_view value) {
    auto& lines = lines_;
    const std::string entry = std::string(key) + "=" + std::string(value);
    raw_.resize(lines.size());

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
                raw_[i].reset();
                replaced = true;
            }
            lastOfSection = i;
        }
    }
    if (!replaced && lastOfSection) {
        const auto at = static_cast<long>(*lastOfSection) + 1;
        lines.insert(lines.begin() + at, entry);
        raw_.insert(raw_.begin() + at, std::nullopt);
    } else if (!replaced) {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
        raw_.resize(lines.size());
    }
    // The entry written is now the first of its key: in the section's first block, which comes
    // before any later block of the same name.
    if (indexed_) {
        if (auto kv = keyOf(entry)) first_[lowerKey(section, kv->key)] = std::string(kv->value);
    }
}

void IniText::AddMissing(const std::vector<Entry>& entries) {
    raw_.resize(lines_.size());
    // The entries grouped by section, in the order each section first comes.
    struct Group {
        std::string_view section;
        std::vector<std::string> added;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> groupOf;
    size_t group = 0;
    for (const auto& e : entries) {
        // The settings table lists a section's keys together.
        if (groups.empty() || e.section != groups[group].section) {
            const auto [it, isNew] = groupOf.try_emplace(lowerKey(e.section, {}), groups.size());
            if (isNew) groups.push_back({e.section, {}});
            group = it->second;
        }
        std::string line;
        line.reserve(e.key.size() + 1 + e.value.size());
        line.append(e.key).append("=").append(e.value);
        groups[group].added.push_back(std::move(line));
        if (indexed_) first_[lowerKey(e.section, e.key)] = trim(e.value);
    }
    // One walk finds where each section's first block ends: after its last key, or after the
    // header when it has none, as WriteIni adds a key. A first start adds hundreds of keys, and a
    // walk per section made that the longest part of loading the settings.
    std::vector<std::optional<size_t>> lastOf(groups.size());
    std::optional<size_t> current;         // the group whose first block the walk is in
    std::unordered_set<std::string> seen;  // sections whose first block the walk has passed
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (auto s = sectionOf(lines_[i])) {
            current.reset();
            std::string name = lowerKey(*s, {});
            if (!seen.insert(name).second) continue;
            const auto g = groupOf.find(name);
            if (g != groupOf.end()) {
                current = g->second;
                lastOf[g->second] = i;
            }
        } else if (current && keyOf(lines_[i])) {
            lastOf[*current] = i;
        }
    }
    std::vector<std::vector<size_t>> after(lines_.size());
    for (size_t g = 0; g < groups.size(); ++g)
        if (lastOf[g]) after[*lastOf[g]].push_back(g);
    std::vector<std::string> lines;
    std::vector<std::optional<std::string>> raw;
    lines.reserve(lines_.size() + entries.size() + groups.size());
    raw.reserve(lines.capacity());
    const auto add = [&](const Group& g) {
        for (const auto& l : g.added) {
            lines.push_back(l);
            raw.emplace_back();
        }
    };
    for (size_t i = 0; i < lines_.size(); ++i) {
        lines.push_back(std::move(lines_[i]));
        raw.push_back(std::move(raw_[i]));
        for (size_t g : after[i]) add(groups[g]);
    }
    // Sections the file lacks go at its end, each with its keys.
    for (size_t g = 0; g < groups.size(); ++g) {
        if (lastOf[g]) continue;
        lines.push_back("[" + std::string(groups[g].section) + "]");
        raw.emplace_back();
        add(groups[g]);
    }
    lines_ = std::move(lines);
    raw_ = std::move(raw);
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

std::string IniText::bytes() const {
    std::string out;
    std::string written;  // lines written since the read, encoded together
    auto flush = [&] {
        if (written.empty()) return;
        out += Utf8ToBig5(written).bytes;
        written.clear();
    };
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i < raw_.size() && raw_[i]) {
            flush();
            out += *raw_[i];
            // A last line that had no line end gets one when lines follow it.
            if (i + 1 < lines_.size() && !raw_[i]->ends_with('\n')) out += "\r\n";
        } else {
            written += lines_[i] + "\r\n";
        }
    }
    flush();
    return out;
}

ReadRegular IniFile::read() const {
    return ReadSitesFile(path_, kLimit);
}

std::string IniFile::ReadIni(std::string_view section, std::string_view key) const {
    const auto bytes = read().bytes;
    if (!bytes) return "ERROR";
    return IniText::FromBytes(*bytes).ReadIni(section, key);
}

bool IniFile::WriteIni(std::string_view section, std::string_view key, std::string_view value) {
    // Only a file that is not there starts empty: one that cannot be read would lose every other
    // key of the site.
    IniText ini;
    int error = 0;
    if (const ReadRegular existing = read(); existing.bytes) {
        ini = IniText::FromBytes(*existing.bytes);
    } else if (existing.error != ENOENT) {
        return false;
    }
    ini.WriteIni(section, key, value);
    return ReplaceWritableFile(path_, ini.bytes(), error, in_);
}

std::string IniFile::GetIniValue(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) {
    return ValueOrDefault(*this, section, key, defaultValue);
}

}  // namespace ps
