#include "platform/qt/qt_audio.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include "platform/qt/qt_media_backend.h"

namespace ps {

namespace {

class QtAudio : public Audio {
  public:
    explicit QtAudio(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    ~QtAudio() override {
        if (player_) player_->stop();
    }

    bool play(const std::string& file) override {
        const QString path = QString::fromStdString(file);
        if (!QFileInfo(path).isFile()) return false;
        if (!ensurePlayer()) return false;
        const QUrl url = QUrl::fromLocalFile(path);
        player_->stop();
        if (player_->source() == url) {
            player_->setPosition(0);
        } else {
            player_->setSource(url);
        }
        player_->play();
        return true;
    }

    void stop() override {
        if (player_) player_->stop();
    }

  private:
    bool ensurePlayer() {
        if (player_) return true;
        if (!MediaBackendUsable()) {
            if (!silentLogged_ && log_) log_("No media back end: voice prompts are not played.");
            silentLogged_ = true;
            return false;
        }
        // Asked before any player exists: a media player made on a machine without an audio
        // output takes the station down.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            if (!silentLogged_ && log_) log_("No audio output: voice prompts are not played.");
            silentLogged_ = true;
            return false;
        }
        output_ = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
        player_ = std::make_unique<QMediaPlayer>();
        player_->setAudioOutput(output_.get());
        return true;
    }

    std::function<void(const std::string&)> log_;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    bool silentLogged_ = false;
};

}  // namespace

std::unique_ptr<Audio> MakeQtAudio(std::function<void(const std::string&)> log) {
    return std::make_unique<QtAudio>(std::move(log));
}

}  // namespace ps
