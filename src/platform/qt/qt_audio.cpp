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
        if (silent_) return false;
        const std::string backend = MediaBackendProblem();
        if (!backend.empty()) {
            goSilent(backend);
            return false;
        }
        // Asked before any player exists: a media player made on a machine without an audio
        // output takes the station down.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            goSilent("no audio output");
            return false;
        }
        output_ = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
        player_ = std::make_unique<QMediaPlayer>();
        player_->setAudioOutput(output_.get());
        // A prompt that cannot be played (a broken file, an output gone) is said once; the
        // next prompt is tried all the same.
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred,
                         [this](QMediaPlayer::Error, const QString& text) {
                             if (playErrorLogged_ || !log_) return;
                             playErrorLogged_ = true;
                             log_(MediaUnavailableLine("a voice prompt cannot be played: " +
                                                       text.toStdString()));
                         });
        return true;
    }

    // The machine cannot play sound at all: said once, and the station runs on silent.
    void goSilent(const std::string& why) {
        silent_ = true;
        if (log_) log_(MediaUnavailableLine(why + "; voice prompts are not played"));
    }

    std::function<void(const std::string&)> log_;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    bool silent_ = false;
    bool playErrorLogged_ = false;
};

}  // namespace

std::unique_ptr<Audio> MakeQtAudio(std::function<void(const std::string&)> log) {
    return std::make_unique<QtAudio>(std::move(log));
}

}  // namespace ps
