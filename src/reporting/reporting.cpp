#include "reporting/reporting.h"

#include "core/station.h"

namespace ps {

}  // namespace ps
