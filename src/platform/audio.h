// Voice prompts: one sound file at a time, played to its end while the station goes on.
#pragma once

#include <string>

namespace ps {

class Audio {
  public:
    virtual ~Audio() = default;

    // Starts the file from its beginning and returns at once; whatever this player was playing
    // stops first. False when nothing can be played (no sound output, no such file).
    virtual bool play(const std::string& file) = 0;
    // Stops the sound that is playing, or was played last, and releases it.
    virtual void stop() = 0;
};

}  // namespace ps
