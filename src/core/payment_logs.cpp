#include "core/payment_logs.h"

#include "core/station.h"

namespace ps {

}  // namespace ps
