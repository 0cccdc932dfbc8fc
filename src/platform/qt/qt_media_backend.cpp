#include "platform/qt/qt_media_backend.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace ps {

namespace {
constexpr char kBackendVariable[] = "QT_MEDIA_BACKEND";
constexpr char kOurBackend[] = "ffmpeg";

// The GStreamer elements Qt's GStreamer player links at once when it is made: the converters
// of the base plugins and their decoding bin. Without them the player's constructor crashes.
constexpr const char* kGstreamerElements[] = {"videoconvert",  "videoscale", "audioconvert",
                                              "audioresample", "volume",     "uridecodebin"};

// Asks GStreamer itself (loaded only for this question, as Qt's back end loads it) for the
// elements; the plugin paths of the environment count as they will for the player.
std::string GstreamerProblem() {
    void* gst = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!gst) return "GStreamer is not installed";
    using InitCheck = int (*)(int*, char***, void**);
    using FactoryFind = void* (*)(const char*);
    using Unref = void (*)(void*);
    auto init = reinterpret_cast<InitCheck>(::dlsym(gst, "gst_init_check"));
    auto find = reinterpret_cast<FactoryFind>(::dlsym(gst, "gst_element_factory_find"));
    auto unref = reinterpret_cast<Unref>(::dlsym(gst, "gst_object_unref"));
    if (!init || !find || !unref || !init(nullptr, nullptr, nullptr))
        return "GStreamer cannot start";
    for (const char* element : kGstreamerElements) {
        void* factory = find(element);
        if (!factory)
            return std::string("GStreamer has no ") + element +
                   " (its base plugins are not installed)";
        unref(factory);
    }
    return {};
}
}  // namespace

void ChooseMediaBackend() {
    if (qEnvironmentVariableIsEmpty(kBackendVariable)) qputenv(kBackendVariable, kOurBackend);
}

std::string MediaBackendProblem() {
    const QString backend = qEnvironmentVariable(kBackendVariable, kOurBackend);
    const QString plugin = "multimedia/lib" + backend + "mediaplugin.so";
    bool installed = false;
    for (const QString& dir : QCoreApplication::libraryPaths()) {
        if (QFileInfo(QDir(dir).filePath(plugin)).isFile()) installed = true;
    }
    if (!installed) return "the " + backend.toStdString() + " media back end is not installed";
    if (backend == QLatin1String("gstreamer")) return GstreamerProblem();
    return {};
}

std::string MediaUnavailableLine(const std::string& why) {
    return "media unavailable: " + why;
}

}  // namespace ps
