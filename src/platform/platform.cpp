#include "platform/platform.h"

namespace ps {

namespace {

// A machine without sound: nothing is played, nothing is said. Holds no state.
class SilentAudio : public Audio {
  public:
    bool play(const std::string&) override { return false; }
    void stop() override {}
};

class SilentSpeech : public Speech {
  public:
    bool available() const override { return false; }
    void pause() override {}
    void speak(const std::string&, int) override {}
    void resume() override {}
    void setSynchronousSpeakTimeout(int) override {}
};

}  // namespace

Audio& Platform::audio() {
    static SilentAudio silent;
    return silent;
}

Speech& Platform::speech() {
    static SilentSpeech silent;
    return silent;
}

}  // namespace ps
