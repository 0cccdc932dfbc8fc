// The payment recorder's folder (PayVideo/Video below the program folder, or where Platform.ini
// puts it) and the marker in it that stops a running recorder. The folder is the site's: it is
// reached only through the site's own links (core/sites_place.h), and what the station makes and
// removes there goes through the folder as opened.
#pragma once

#include <string_view>

#include "core/regular_file.h"

namespace ps {

class Station;

// The recordings' folder, opened as the site named it; make: made where missing. Not ok when it
// is not there (and not made), cannot be made, or is not the site's word (said once, source
// naming who asked).
Folder OpenRecordingFolder(Station& s, std::string_view source, bool make);

// The name of the marker that stops a running recorder; a new recording starts without it.
inline constexpr const char* kRecordingStopMarker = "stop.txt";

// Leaves the stop marker where the recordings' folder is; the folder is not made for it.
void MarkRecordingStop(Station& s, std::string_view source);

}  // namespace ps
