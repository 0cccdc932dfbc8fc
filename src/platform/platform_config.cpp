/*
 * Reads Platform.ini from the program folder into lookup tables and answers questions about it
 * afterwards. load parses the file line by line into sections and keys. Every key goes into one
 * case-folded table read by value, and [Ports], [Paths] and [Printers] also fill their own tables
 * for devicePathForPort, folder and printers. A file that is missing or unreadable leaves every
 * table empty, so each lookup falls back to its default.
 */
#include "platform/platform_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <sstream>

#include "core/ini_file.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/sites_place.h"

namespace ps {
namespace {

// Strips whitespace from both ends; a line of only spaces becomes empty and is then skipped as
// blank.
std::string trim(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

PlatformConfig PlatformConfig::load(const std::filesystem::path& home) {
    PlatformConfig cfg;
    cfg.home_ = home;
    const std::filesystem::path file = home / "Platform.ini";
    // It names the programs and libraries the station runs and the places it writes in: read only
    // where it is the site's word (the site's owners', links and all).
    const ReadRegular read = ReadNamingFile(file, home, IniFile::kLimit);
    // Only a file that exists but cannot be read sets problem_; a missing one is silent. Either
    // way parsing goes on over empty text, so cfg keeps its defaults.
    if (!read.bytes && read.error != ENOENT)
        cfg.problem_ = QuotedOutside(file.string()) + " cannot be read (" + read.why +
                       "): the platform runs on its defaults";
    std::istringstream in(read.bytes.value_or(std::string()));
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // Section names are trimmed and lower-cased, so "[ Ports ]" becomes "ports". Keys before
        // any header fall under the empty section.
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        // A repeated key overwrites the earlier one. Keys are lower-cased but values keep their
        // case.
        cfg.values_[section][lower(key)] = value;
        if (section == "ports") {
            // COM and a number an int holds; anything else (a number too long, say) names no port.
            const std::string k = lower(key);
            int n = 0;
            const char* end = k.data() + k.size();
            // Example: "COM3" gives n = 3. "COM" alone, "COM-1" and a digit run too long for an
            // int (from_chars fails) are skipped.
            if (k.rfind("com", 0) == 0 && k.size() > 3 &&
                std::all_of(k.begin() + 3, k.end(),
                            [](unsigned char c) { return std::isdigit(c); }) &&
                std::from_chars(k.data() + 3, end, n).ec == std::errc()) {
                cfg.ports_[n] = value;
            }
        } else if (section == "paths") {
            cfg.paths_[lower(key)] = value;
        } else if (section == "printers" && !key.empty()) {
            // Unlike the maps, this keeps duplicates and the key's own case, in file order.
            cfg.printers_.emplace_back(key, value);
        }
    }
    return cfg;
}

std::string PlatformConfig::devicePathForPort(int n) const {
    if (auto it = ports_.find(n); it != ports_.end()) return it->second;
    // Example: unmapped COM1 gives /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(n - 1);
}

std::string PlatformConfig::value(const std::string& section, const std::string& key) const {
    const auto s = values_.find(lower(section));
    if (s == values_.end()) return {};
    const auto k = s->second.find(lower(key));
    return k == s->second.end() ? std::string() : k->second;
}

void PlatformConfig::setValue(const std::string& section, const std::string& key,
                              std::string value) {
    values_[lower(section)][lower(key)] = std::move(value);
}

std::filesystem::path PlatformConfig::folder(const std::string& name,
                                             const std::string& defaultBelowHome) const {
    // An empty [Paths] value counts as unset and gives the default.
    if (auto it = paths_.find(lower(name)); it != paths_.end() && !it->second.empty()) {
        std::filesystem::path p(it->second);
        return p.is_absolute() ? p : home_ / p;
    }
    return home_ / defaultBelowHome;
}

}  // namespace ps
