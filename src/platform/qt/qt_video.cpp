#include "platform/qt/qt_video.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>
#include <algorithm>

#include "platform/qt/qt_media_backend.h"

namespace ps {
namespace {

class QtVideo : public Video {
  public:
    QtVideo(std::function<QWidget*()> area, std::function<void(const std::string&)> log)
        : area_(std::move(area)), log_(std::move(log)) {}
    ~QtVideo() override {
        if (player_) player_->stop();
        delete widget_.data();
    }

    bool open(const std::string& file) override {
        if (!machineCanShow()) return false;
        if (!QFileInfo(QString::fromStdString(file)).isFile()) return false;
        if (!ensurePlayer()) return false;
        QWidget* area = area_();
        if (!widget_ || widget_->parentWidget() != area) {
            delete widget_.data();
            widget_ = new QVideoWidget(area);
            player_->setVideoOutput(widget_);
        }
        player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
        widget_->show();
        return !broken_;
    }
    void close() override {
        playing_ = false;
        if (player_) {
            player_->stop();
            player_->setSource(QUrl());
        }
        if (widget_) widget_->hide();
    }
    void place(int x, int y, int width, int height) override {
        if (widget_) widget_->setGeometry(x, y, width, height);
    }
    void play() override {
        if (!player_ || !widget_ || broken_) return;
        // Counted as playing from the request on: a back end that starts a moment later must
        // not look stopped to the next second's rotation.
        playing_ = true;
        player_->play();
    }
    void stop() override {
        playing_ = false;
        if (player_) player_->stop();
    }
    bool stopped() override { return !playing_; }
    void setVolume(int perMille) override {
        volume_ = static_cast<float>(std::clamp(perMille, 0, 1000)) / 1000.0f;
        if (audio_) audio_->setVolume(volume_);
    }

  private:
    // The player is made at the first video, never at start-up: a media back end that cannot
    // work on this machine then costs the advert, not the station.
    bool ensurePlayer() {
        if (player_) return true;
        const std::string backend = MediaBackendProblem();
        if (!backend.empty()) {
            cannotShow(backend);
            return false;
        }
        player_ = std::make_unique<QMediaPlayer>();
        // The sound goes to the default output; a machine without one plays the picture only.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            audio_ = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
            audio_->setVolume(volume_);
            player_->setAudioOutput(audio_.get());
        }
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred,
                         [this](QMediaPlayer::Error, const QString& text) {
                             playing_ = false;
                             cannotShow(text.toStdString());
                         });
        // The end of a video, or a file the back end cannot play, ends the play.
        QObject::connect(
            player_.get(), &QMediaPlayer::mediaStatusChanged,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                    playing_ = false;
            });
        return true;
    }

    // An off-screen or minimal display has nothing to show a video on, and without an advert
    // area there is no place for it.
    bool machineCanShow() {
        const QString platform = QGuiApplication::platformName();
        if (platform == "offscreen" || platform == "minimal") {
            cannotShow("no display");
            return false;
        }
        if (!area_ || !area_()) {
            cannotShow("no advert area");
            return false;
        }
        return !broken_;
    }
    void cannotShow(const std::string& why) {
        if (told_) return;
        told_ = true;
        broken_ = true;
        if (log_) log_(MediaUnavailableLine(why + "; the advert video is not shown"));
    }

    std::function<QWidget*()> area_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QMediaPlayer> player_;
    QPointer<QVideoWidget> widget_;
    bool told_ = false;
    bool broken_ = false;
    float volume_ = 1.0f;
    bool playing_ = false;
};

}  // namespace

std::unique_ptr<Video> MakeQtVideo(std::function<QWidget*()> advertArea,
                                   std::function<void(const std::string&)> log) {
    return std::make_unique<QtVideo>(std::move(advertArea), std::move(log));
}

}  // namespace ps
