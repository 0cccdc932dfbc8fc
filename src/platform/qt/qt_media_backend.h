// The media back end of the Qt platform, chosen on purpose before any media object exists.
// Qt's GStreamer back end needs GStreamer's base plugins and takes the process down inside the
// media player's constructor without them; the FFmpeg back end carries its own decoders. So the
// station asks for FFmpeg unless the environment already names a back end.
#pragma once

namespace ps {

// Sets QT_MEDIA_BACKEND to "ffmpeg" when the environment names none. Call before the first
// media object is made.
void ChooseMediaBackend();

// Whether the chosen back end's plugin is installed where Qt looks for it; media objects are
// made only then.
bool MediaBackendUsable();

}  // namespace ps
