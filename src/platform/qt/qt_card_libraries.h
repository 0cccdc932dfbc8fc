// The ticket-card libraries on Linux: the shared libraries named TicketReader680=, CardIntake=
// and MotorReader= in [Libraries] of Platform.ini, loaded with dlopen, their functions taken by
// the vendors' names with C linkage. Without a name, a library that does not load or a function
// missing, the device is not fitted and log gets one line saying why.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/card_intake_module.h"
#include "platform/contactless_ticket_reader.h"
#include "platform/discount_card_reader.h"

namespace ps {

using LibraryLog = std::function<void(const std::string&)>;

std::unique_ptr<ContactlessTicketReader> LoadTicketReaderLibrary(
    const std::filesystem::path& path, const LibraryLog& log,
    const std::filesystem::path& home = {});
std::unique_ptr<CardIntakeModule> LoadCardIntakeLibrary(const std::filesystem::path& path,
                                                        const LibraryLog& log,
                                                        const std::filesystem::path& home = {});
std::unique_ptr<DiscountCardReader> LoadDiscountCardReaderLibrary(
    const std::filesystem::path& path, const LibraryLog& log,
    const std::filesystem::path& home = {});

}  // namespace ps
