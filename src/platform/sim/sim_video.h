// The advert video of the simulation: keeps every command the station gave, in the media
// command form an operator reads in a trace ("open <file> alias MyAVI", "play MyAVI").
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/video.h"

namespace ps {

class SimVideo : public Video {
  public:
    bool open(const std::string& file) override;
    void close() override {
        commands_.push_back("close MyAVI");
        playing_ = false;
    }
    void place(int x, int y, int width, int height) override;
    void play() override {
        commands_.push_back("play MyAVI");
        playing_ = opened_;
    }
    void stop() override {
        commands_.push_back("stop MyAVI");
        playing_ = false;
    }
    bool stopped() override { return !playing_; }
    void setVolume(int perMille) override {
        commands_.push_back("setaudio MyAVI volume to " + std::to_string(perMille));
    }
    // The video being played comes to its end.
    void finish() { playing_ = false; }

    const std::vector<std::string>& commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }
    // Files that refuse to open, as a broken or unsupported video would.
    void failOpen(const std::string& file) { broken_.insert(file); }

  private:
    std::vector<std::string> commands_;
    std::set<std::string> broken_;
    bool opened_ = false;
    bool playing_ = false;
};

}  // namespace ps
