/*
 * Handles the operator-codes command line before anything else starts. It first checks whether the
 * flag appears anywhere among the arguments, then reads the --home and --date options and settles
 * the day. Next it takes the site's date-code key from Client.ini, falling back to the settings
 * table's default, and prints each code DateCodes gives beside its keypad use. Exit status 2 means
 * a bad argument, 1 means the folder has no Client.ini or no key, and 0 means the codes were
 * printed.
 */
#include "app/operator_codes_command.h"

#include <QDate>
#include <QString>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "core/ini_file.h"
#include "core/settings_table.h"
#include "platform/clock.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

// The flag may stand anywhere among the arguments; the option loop skips it.
constexpr std::string_view kFlag = "--operator-codes";
constexpr std::string_view kKey = "DateCodeKey";

// What each of the three codes does when typed on the keypad and confirmed with plus.
constexpr std::string_view kCodeUses[] = {"test print", "space adjust", "hardware test"};

struct Request {
    std::filesystem::path home;
    std::string date;  // empty: today
};

// Status 2 keeps a wrong command line apart from the status 1 given when the site has no codes.
int Usage(const std::string& why) {
    std::cerr << why << "\nusage: paystation --operator-codes [--home DIR] [--date YYYY-MM-DD]"
              << std::endl;
    return 2;
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool TakeValue(std::string_view arg, std::string_view name, int& i, int argc, char** argv,
               std::string& value) {
    // The spaced form consumes the next argument by advancing the caller's index. A trailing
    // "--home" with nothing after it returns false here, so the caller reports "--home" as an
    // unknown argument.
    if (arg == name) {
        if (i + 1 >= argc) return false;
        value = argv[++i];
        return true;
    }
    // For "--home=x", name.size() is 6, arg[6] is '=' and the value is substr(7). "--homer" fails
    // because arg[6] is 'r'.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        value = std::string(arg.substr(name.size() + 1));
        return true;
    }
    return false;
}

// The key as the station's start-up reads it: a missing key is the table's default.
std::string SiteKey(const std::filesystem::path& clientIni) {
    std::string value = IniFile(clientIni).ReadIni("Client", kKey);
    // The text "ERROR" is taken as no value. With no settings row the key is empty, which the
    // caller reports.
    if (value == "ERROR") {
        const SettingRow* row = FindSetting(kKey);
        value = row ? std::string(row->defaultValue) : std::string();
    }
    return value;
}

}  // namespace

std::optional<int> RunOperatorCodesCommand(int argc, char** argv) {
    bool asked = false;
    // The whole line is scanned first: without the flag, nullopt lets the caller go on starting
    // the station.
    for (int i = 1; i < argc; ++i) asked = asked || std::string_view(argv[i]) == kFlag;
    if (!asked) return std::nullopt;

    Request r;
    r.home = std::filesystem::current_path();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (arg == kFlag) continue;
        if (TakeValue(arg, "--home", i, argc, argv, value)) {
            r.home = value;
        } else if (TakeValue(arg, "--date", i, argc, argv, value)) {
            r.date = value;
        } else {
            return Usage("--operator-codes takes only --home and --date, not \"" +
                         std::string(arg) + "\"");
        }
    }

    QDate date = QDate::currentDate();
    if (!r.date.empty()) {
        // Only the strict yyyy-MM-dd form parses, and a day that does not exist gives an invalid
        // date.
        date = QDate::fromString(QString::fromStdString(r.date), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            return Usage("--date wants a day as YYYY-MM-DD, not \"" + r.date + "\"");
    }
    // The time of day is fixed at 12:00:00, so only the chosen day varies what DateCodes is given.
    const DateTime day{date.year(), date.month(), date.day(), 12, 0, 0, 0};

    const std::filesystem::path clientIni = r.home / "Client.ini";
    std::error_code ec;
    // The error_code overload makes an unreadable or missing path answer false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(clientIni, ec)) {
        // The station makes Client.ini on its first start; without one there is no site yet.
        std::cerr << "no date codes: there is no Client.ini in " << r.home.string()
                  << " (the station makes it on its first start there; --home names the program "
                     "folder)"
                  << std::endl;
        return 1;
    }
    const std::string key = SiteKey(clientIni);
    if (key.empty()) {
        std::cerr << "no date codes: " << clientIni.string() << " gives no [Client] " << kKey
                  << "; the station takes none until the site sets one" << std::endl;
        return 1;
    }
    const auto codes = DateCodes(key, day);
    std::cout << "Date codes of " << day.format("yyyy-MM-dd")
              << " (type the code on the keypad, then plus):\n";
    // The padding aligns the codes in one column: "test print" is 10 characters and gets 4 spaces,
    // "hardware test" is 13 and gets 1.
    for (size_t i = 0; i < codes.size(); ++i)
        std::cout << "  " << i + 1 << " " << kCodeUses[i]
                  << std::string(14 - kCodeUses[i].size(), ' ') << codes[i] << "\n";
    std::cout << std::flush;
    return 0;
}

}  // namespace ps
