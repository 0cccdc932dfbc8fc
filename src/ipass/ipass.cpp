#include "ipass/ipass.h"

#include "core/station.h"

namespace ps {

Timer& IPass::Timer31() {
    if (!timer31_) timer31_ = station().loop().createTimer("Timer31");
    return *timer31_;
}

}  // namespace ps
