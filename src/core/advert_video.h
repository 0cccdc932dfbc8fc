// Advert videos, start-up pictures and the start-up hopper check.
#pragma once

#include "core/subsystem.h"

namespace ps {

class AdvertVideo : public Subsystem {
  public:
    using Subsystem::Subsystem;
    void StartAdvertVideo();
    void CheckHoppersAtStartup();
    void HideKeypadLabels();
};

}  // namespace ps
