#include "core/settings_loader.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/text_file.h"

namespace ps {
namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A plain decimal number: sign, digits, an optional fraction and exponent.
std::optional<double> parseNumber(std::string_view text) {
    const auto s = trimBlanks(text);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const double v = std::strtod(std::string(s).c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

template <class Int>
bool toWhole(std::string_view text, Int* out) {
    const auto v = parseNumber(text);
    if (!v) return false;
    const double r = std::nearbyint(*v);  // the default rounding mode rounds halves to even
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max())) {
        return false;
    }
    *out = static_cast<Int>(r);
    return true;
}

}  // namespace

bool ConvertSetting(std::string_view text, const SettingField& field) {
    struct Visitor {
        std::string_view text;
        bool operator()(int16_t* p) const { return toWhole(text, p); }
        bool operator()(uint8_t* p) const { return toWhole(text, p); }
        bool operator()(int32_t* p) const { return toWhole(text, p); }
        bool operator()(float* p) const {
            const auto v = parseNumber(text);
            if (!v || std::fabs(*v) > FLT_MAX) return false;
            *p = static_cast<float>(*v);
            return true;
        }
        bool operator()(bool* p) const {
            const auto t = trimBlanks(text);
            if (EqualsIgnoreCase(t, "True")) return *p = true, true;
            if (EqualsIgnoreCase(t, "False")) return *p = false, true;
            const auto v = parseNumber(t);
            if (!v) return false;
            *p = *v != 0.0;
            return true;
        }
        bool operator()(std::string* p) const {
            *p = std::string(text);
            return true;
        }
    };
    return std::visit(Visitor{text}, field);
}

std::string FormatSetting(const SettingField& field) {
    struct Visitor {
        std::string operator()(int16_t* p) const { return std::to_string(*p); }
        std::string operator()(uint8_t* p) const { return std::to_string(*p); }
        std::string operator()(int32_t* p) const { return std::to_string(*p); }
        std::string operator()(float* p) const {
            char buf[32];
            const auto r = std::to_chars(buf, buf + sizeof buf, *p);
            return std::string(buf, r.ptr);
        }
        std::string operator()(bool* p) const { return *p ? "1" : "0"; }
        std::string operator()(std::string* p) const { return *p; }
    };
    return std::visit(Visitor{}, field);
}

std::string IPassParaString(const Settings& settings) {
    std::string joined;
    for (const auto& p : settings.gIPassPara) joined += p;
    return joined + "00000000";
}

void FloorIPassDisCount(Settings& settings) {
    if (settings.gIPassDisCount < 0.75f) settings.gIPassDisCount = 0.75f;
}

std::string LoadSettings(IniFile& ini, Settings& settings,
                         const std::function<void(int)>& afterRow) {
    // The file is read and decoded once; the defaults of the keys it lacks go back to it in one
    // replacement at the end, so a first start writes the file once.
    const std::string name = ini.path().string();
    std::string problem;
    bool mayWrite = true;
    IniText text;
    int error = 0;
    if (const ReadRegular read = ini.read(); read.bytes) {
        text = IniText::FromBytes(*read.bytes);
        // A file cut in mid-line or of junk is no file the station should add to: what it holds
        // may be the site's settings, which the operator has to put right.
        if (const auto bad = text.UnreadableLines(); !bad.empty()) {
            problem = name + " line " + std::to_string(bad.front()) +
                      (bad.size() > 1 ? " and " + std::to_string(bad.size() - 1) + " more" : "") +
                      " cannot be read: the keys not found run on their defaults and the file is "
                      "left as it is";
            mayWrite = false;
        }
    } else if (read.error != ENOENT) {
        // Not "no file": the site's file is there, and defaults written over it would lose it.
        // A fifo, a device or a folder in its place is said as such, never waited on.
        problem = name + " cannot be read (" + read.why +
                  "): every key runs on its default and the file is left as it is";
        mayWrite = false;
    }
    text.Index();
    // Keys missing from the file; a key written as "ERROR" is replaced where it stands.
    std::vector<IniText::Entry> missing;
    size_t replaced = 0;
    int row = 0;
    for (const auto& r : SettingsTable()) {
        ++row;
        std::string value = text.ReadIni(r.section, r.key);
        if (value == "ERROR") {
            if (text.Has(r.section, r.key)) {
                text.WriteIni(r.section, r.key, r.defaultValue);
                ++replaced;
            } else {
                missing.push_back({r.section, r.key, r.defaultValue});
            }
            value = std::string(r.defaultValue);
        }
        // A value that does not convert keeps the old one.
        ConvertSetting(value, r.field(settings));
        if (afterRow) afterRow(row);
    }
    const size_t defaults = missing.size() + replaced;
    if (!mayWrite || defaults == 0) return problem;
    if (!missing.empty()) text.AddMissing(missing);
    if (!ReplaceWritableFile(ini.path(), text.bytes(), error, ini.programFolder())) {
        problem =
            name + " cannot be written (" + std::strerror(error) + "): " +
            (defaults == 1 ? std::string("a key runs") : std::to_string(defaults) + " keys run") +
            " on the defaults, which are not stored";
    }
    return problem;
}

}  // namespace ps
