#include "ui/customer_interface.h"

#include "core/station.h"

namespace ps {

}  // namespace ps
