#include "platform/qt/qt_platform.h"

#include <QCoreApplication>

namespace ps {

std::unique_ptr<Platform> MakeQtPlatform(const std::filesystem::path&) {
    return nullptr;
}

}  // namespace ps
