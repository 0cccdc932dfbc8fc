// A simulated sound output: keeps every file it was asked to play, and what plays now.
#pragma once

#include <string>
#include <vector>

#include "platform/audio.h"

namespace ps {

class SimAudio : public Audio {
  public:
    bool play(const std::string& file) override {
        played_.push_back(file);
        current_ = file;
        return true;
    }
    void stop() override {
        if (!current_.empty()) ++stops_;
        current_.clear();
    }

    // Every file started, in order (a restart of the same file counts again).
    const std::vector<std::string>& played() const { return played_; }
    // The file playing now, or empty.
    const std::string& current() const { return current_; }
    // How many times a sound was cut off or released.
    int stops() const { return stops_; }

  private:
    std::vector<std::string> played_;
    std::string current_;
    int stops_ = 0;
};

}  // namespace ps
