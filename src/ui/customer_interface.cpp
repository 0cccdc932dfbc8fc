#include "ui/customer_interface.h"

#include <filesystem>

#include "core/station.h"

namespace ps {

// Filled by the customer-interface work; empty until then.
void CustomerInterface::Form_KeyDown(int16_t&, int16_t&) {}
void CustomerInterface::ShowMessage(const std::string&) {}
void CustomerInterface::ShowMessage2(const std::string&) {}
void CustomerInterface::PlayVoice(const std::string&) {}
void CustomerInterface::PlayVoice2(const std::string&) {}
void CustomerInterface::ShowFrame2(bool) {}
std::string CustomerInterface::LoadPicture(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

}  // namespace ps
