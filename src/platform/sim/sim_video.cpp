/*
 * Records each media command for the advert video; an open fails only for files passed to
 * failOpen, and any open stops playback.
 */
#include "platform/sim/sim_video.h"

namespace ps {

bool SimVideo::open(const std::string& file) {
    commands_.push_back("open " + file + " alias MyAVI");
    opened_ = broken_.count(file) == 0;
    playing_ = false;
    return opened_;
}

void SimVideo::place(int x, int y, int width, int height) {
    commands_.push_back("put MyAVI window at " + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(width) + " " + std::to_string(height));
}

}  // namespace ps
