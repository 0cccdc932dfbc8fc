#include "reporting/reporting.h"

#include "core/station.h"

namespace ps {

// Filled by the reporting work.
void Reporting::SendPayInfoCash() {}

void Reporting::SendPayInfoIPass() {}
void Reporting::SendPayInfoEasyCard() {}

}  // namespace ps
