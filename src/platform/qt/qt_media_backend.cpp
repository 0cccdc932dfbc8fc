#include "platform/qt/qt_media_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace ps {

namespace {
constexpr char kBackendVariable[] = "QT_MEDIA_BACKEND";
constexpr char kOurBackend[] = "ffmpeg";
}  // namespace

void ChooseMediaBackend() {
    if (qEnvironmentVariableIsEmpty(kBackendVariable)) qputenv(kBackendVariable, kOurBackend);
}

bool MediaBackendUsable() {
    const QString backend = qEnvironmentVariable(kBackendVariable, kOurBackend);
    const QString plugin = "multimedia/lib" + backend + "mediaplugin.so";
    for (const QString& dir : QCoreApplication::libraryPaths()) {
        if (QFileInfo(QDir(dir).filePath(plugin)).isFile()) return true;
    }
    return false;
}

}  // namespace ps
