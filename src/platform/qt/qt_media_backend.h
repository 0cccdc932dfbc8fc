// The media back end of the Qt platform, chosen on purpose before any media object exists.
// Qt's GStreamer back end needs GStreamer's base plugins and takes the process down inside the
// media player's constructor without them; the FFmpeg back end carries its own decoders. So the
// station asks for FFmpeg unless the environment already names a back end.
#pragma once

#include <string>

namespace ps {

// Sets QT_MEDIA_BACKEND to "ffmpeg" when the environment names none. Call before the first
// media object is made.
void ChooseMediaBackend();

// Why no media player can be made on this machine ("" when one can): the chosen back end's
// plugin is not installed, or, for GStreamer, the elements its player is built from are missing.
std::string MediaBackendProblem();

// The one console line said when a kind of media cannot work here ("media unavailable: why").
std::string MediaUnavailableLine(const std::string& why);

}  // namespace ps
