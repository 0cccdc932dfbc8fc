// The busy pointer on Qt: the application's override cursor, over every window of the station.
#pragma once

#include "platform/busy_pointer.h"

namespace ps {

class QtBusyPointer : public BusyPointer {
  public:
    void setBusy(bool busy) override;
};

}  // namespace ps
