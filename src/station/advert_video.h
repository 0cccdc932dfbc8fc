// The start-up step after the card readers: transaction flags cleared, the advert list filled
// from the Flash folder and the first video loaded, the background pictures put in place, each
// change hopper asked whether it is ready, and the on-screen keypad hidden without a touch panel.
#pragma once

#include <string>

#include "station/subsystem.h"

namespace ps {

class AdvertVideo : public Subsystem {
  public:
    using Subsystem::Subsystem;
    void StartAdvertVideo();
    void CheckHoppersAtStartup();
    void HideKeypadLabels();

    std::string mVideoFile;  // the video being shown: the Flash folder and the file name
    // The station has opened the advert device ("MyAVI"). A device never opened answers no
    // status, so the rotation leaves it alone: a touch station's start-up opens none.
    bool mAdvertOpen = false;

    // Used by the shut-down; filled by its owner.
    // Closes the advert video ("close MyAVI").
    void CloseAdvertVideo();
};

}  // namespace ps
