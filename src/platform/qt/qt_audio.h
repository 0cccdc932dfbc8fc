// The real sound output: MP3 voice prompts through QtMultimedia, only when the machine reports
// an audio output (the media player crashes on a machine without one).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/audio.h"

namespace ps {

// log receives one line the first time nothing can be played (no media back end, no output),
// and one the first time a prompt fails to play.
std::unique_ptr<Audio> MakeQtAudio(std::function<void(const std::string&)> log);

}  // namespace ps
