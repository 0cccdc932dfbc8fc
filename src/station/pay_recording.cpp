/*
 * Opens the recordings' folder as the site names it, saying a refusal on the station, and leaves
 * the stop marker there through that opened folder without ever making the folder.
 */
#include "station/pay_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/sites_place.h"
#include "station/station.h"

namespace ps {

Folder OpenRecordingFolder(Station& s, std::string_view source, bool make) {
    const auto where = s.platformConfig().recordingFolder();
    Folder folder = OpenSitesPlace(where, s.home(), SitesUse::Folder, make);
    if (folder.refused) s.SayNotSitesWord(source, where, folder.why, "no payment is recorded");
    return folder;
}

void MarkRecordingStop(Station& s, std::string_view source) {
    const Folder folder = OpenRecordingFolder(s, source, false);
    if (!folder.ok()) return;
    // Made where nothing stands under the name; never through a link.
    const RegularFile marker =
        OpenRegularFileIn(folder, kRecordingStopMarker, O_WRONLY | O_CREAT | O_EXCL);
    // Only the marker's existence matters, so the descriptor is closed at once; a marker already
    // there makes O_EXCL fail, and it is left as it stands.
    if (marker.fd >= 0) ::close(marker.fd);
}

}  // namespace ps
