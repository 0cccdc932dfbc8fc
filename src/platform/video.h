// The advert video of the idle screen: one video at a time in the advert area of the touch form.
// The station names the file and the place; the platform shows it where the machine can.
#pragma once

#include <string>

namespace ps {

class Video {
  public:
    virtual ~Video() = default;

    // Loads a video file into the advert area, shown stopped; false when it cannot be opened.
    virtual bool open(const std::string& file) = 0;
    // Unloads the video; nothing happens when none is loaded.
    virtual void close() = 0;
    // Puts the picture at x, y with this width and height, in pixels of the advert area.
    virtual void place(int x, int y, int width, int height) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // True while no video plays: none loaded, stopped, or played to its end.
    virtual bool stopped() = 0;
    // Sound volume of the video on the scale 0 to 1000.
    virtual void setVolume(int perMille) = 0;
};

}  // namespace ps
