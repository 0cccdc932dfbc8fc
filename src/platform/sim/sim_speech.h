// A simulated speech voice: keeps every call made on it and the text it would be speaking.
#pragma once

#include <string>
#include <vector>

#include "platform/speech.h"

namespace ps {

class SimSpeech : public Speech {
  public:
    bool available() const override { return available_; }
    void pause() override { calls_.push_back("Pause"); }
    void speak(const std::string& text, int flags) override {
        calls_.push_back("Speak(" + text + "," + std::to_string(flags) + ")");
        if (flags & kPurgeBeforeSpeak) speaking_.clear();
        if (!text.empty()) {
            spoken_.push_back(text);
            speaking_ = text;
        }
    }
    void resume() override { calls_.push_back("Resume"); }
    void setSynchronousSpeakTimeout(int ms) override {
        calls_.push_back("SynchronousSpeakTimeout=" + std::to_string(ms));
    }

    void setAvailable(bool on) { available_ = on; }
    // Every call, in order: "Pause", "Speak(text,flags)", "Resume", "SynchronousSpeakTimeout=1".
    const std::vector<std::string>& calls() const { return calls_; }
    // Every text started, in order.
    const std::vector<std::string>& spoken() const { return spoken_; }
    // The text being spoken now: the last one started since the last purge.
    const std::string& speaking() const { return speaking_; }
    void clear() {
        calls_.clear();
        spoken_.clear();
    }

  private:
    bool available_ = true;
    std::vector<std::string> calls_;
    std::vector<std::string> spoken_;
    std::string speaking_;
};

}  // namespace ps
