// The speech voice that reads customer messages aloud: the calls of a desktop speech voice
// (pause, speak with flags, resume, the synchronous time-out), spoken asynchronously.
#pragma once

#include <string>

namespace ps {

class Speech {
  public:
    // Flags of speak().
    static constexpr int kAsync = 1;             // return at once, speak while the station goes on
    static constexpr int kPurgeBeforeSpeak = 2;  // drop whatever is queued or being spoken first

    virtual ~Speech() = default;

    // False when the machine has no voice: every other call then does nothing.
    virtual bool available() const = 0;
    virtual void pause() = 0;
    virtual void speak(const std::string& text, int flags) = 0;
    virtual void resume() = 0;
    virtual void setSynchronousSpeakTimeout(int ms) = 0;
};

}  // namespace ps
