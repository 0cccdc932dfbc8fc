#include "station/parking_lots.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_file.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr std::string_view kParkInfoFile = "ParkInfo.txt";
// The most of the list that is read: a line a lot, a few hundred lots at most.
constexpr size_t kParkInfoLimit = 256 * 1024;
// Two ideographic spaces part the lot's name from the station id in an entry.
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

std::vector<std::string> Split(std::string_view text, std::string_view sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

}  // namespace

ParkingLots::ParkingLots(Station& station) : Subsystem(station) {
    station.screen().onChange("Combo1", Prop::ListIndex,
                              station.guarded("Combo1_Click", [this] { Combo1_Click(); }));
}

void ParkingLots::FillParkingLotSelector() {
    Station& st = station();
    const auto file = st.path(kParkInfoFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    Control& combo = st.screen()["Combo1"];
    combo.setVisible(true);
    std::string why;
    if (auto lines = ReadBig5Lines(file, kParkInfoLimit, &why)) {
        for (const auto& line : *lines) {
            // The list ends at the first empty line.
            if (line.empty()) break;
            // station id "-" lot name "?" anything: lines without both marks are not lots.
            if (line.find('-') == std::string::npos || line.find('?') == std::string::npos)
                continue;
            const auto a = Split(line, "-");
            const auto b = Split(a.at(1), "?");
            combo.addItem(b.at(0) + std::string(kIdeographicSpace) +
                          std::string(kIdeographicSpace) + a.at(0));
        }
    }
    if (!why.empty())
        st.WrErrLog(
            -1, "FillParkingLotSelector",
            " " + std::string(kParkInfoFile) + " cannot be read (" + why + "): no lot is listed");
    combo.setVisible(true);
    // A list without entries has nothing to select; the settings file's values stay in force.
    if (!combo.items().empty()) combo.setListIndex(0);
}

void ParkingLots::Combo1_Click() {
    Station& st = station();
    Control& combo = st.screen()["Combo1"];
    const int index = combo.listIndex();
    if (index < 0 || index >= static_cast<int>(combo.items().size())) return;
    // name, "", station id: an entry split at every single ideographic space.
    const auto p = Split(combo.items()[static_cast<size_t>(index)], kIdeographicSpace);
    auto& s = st.settings();
    s.gParkName = p.at(0);
    // An entry of fewer than three parts leaves the station id as it was; the title is still set.
    if (p.size() >= 3) s.gStationID = p[2];
    st.screen()["Lab_Title"].setCaption(s.gParkName + "停車場" + " " + s.gStationID);
}

}  // namespace ps
