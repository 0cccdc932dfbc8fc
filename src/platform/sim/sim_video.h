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
    void close() override { commands_.push_back("close MyAVI"); }
    void place(int x, int y, int width, int height) override;
    void play() override { commands_.push_back("play MyAVI"); }
    void stop() override { commands_.push_back("stop MyAVI"); }

    const std::vector<std::string>& commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }
    // Files that refuse to open, as a broken or unsupported video would.
    void failOpen(const std::string& file) { broken_.insert(file); }

  private:
    std::vector<std::string> commands_;
    std::set<std::string> broken_;
};

}  // namespace ps
