#include "einvoice/einvoice.h"

#include "core/station.h"

namespace ps {

EInvoice::~EInvoice() = default;

// Exists from first use; its owner gives it an interval and a handler.
Timer& EInvoice::Timer6() {
    if (!timer6_) timer6_ = station().loop().createTimer("Timer6");
    return *timer6_;
}

}  // namespace ps
