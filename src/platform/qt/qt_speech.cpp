#include "platform/qt/qt_speech.h"

#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <deque>

#include "core/outside_text.h"
#include "core/sites_place.h"
#include "platform/qt/qt_media_backend.h"

namespace ps {

namespace {

class QtSpeech : public Speech {
  public:
    QtSpeech(std::function<void(const std::string&)> log, const std::string& program)
        : log_(std::move(log)) {
        const QString name = QString::fromStdString(program);
        program_ = name.contains('/') ? (QFileInfo(name).isExecutable() ? name : QString())
                                      : QStandardPaths::findExecutable(name);
        if (program_.isEmpty() && log_)
            log_(MediaUnavailableLine("no text-to-speech engine " + QuotedOutside(program) +
                                      "; messages are not spoken"));
        // The system's engine: run only where root or this station's user put it, and every
        // link on its way (core/sites_place.h); its input pipe needs a process of Qt's.
        if (!program_.isEmpty()) {
            const SitesPlace judged = OpenSitesPlace(program_.toStdString(), {}, SitesUse::Program);
            if (judged.refused) {
                if (log_)
                    log_(MediaUnavailableLine(
                        "text-to-speech engine " + QuotedOutside(program_.toStdString()) +
                        " not used (" + judged.why + "); messages are not spoken"));
                program_.clear();
            }
        }
    }
    ~QtSpeech() override { purge(); }

    bool available() const override { return !program_.isEmpty(); }

    void pause() override { paused_ = true; }

    void speak(const std::string& text, int flags) override {
        if (!available()) return;
        if (flags & kPurgeBeforeSpeak) purge();
        if (text.empty()) return;
        queue_.push_back(text);
        startNext();
    }

    void resume() override {
        paused_ = false;
        startNext();
    }

    // Speech runs in its own process: no call here ever waits for it.
    void setSynchronousSpeakTimeout(int) override {}

  private:
    void purge() {
        queue_.clear();
        if (process_) {
            process_->disconnect();
            process_->kill();
            process_->waitForFinished(1000);
            process_.reset();
        }
    }

    void startNext() {
        if (paused_ || process_ || queue_.empty()) return;
        const QString text = QString::fromStdString(queue_.front());
        queue_.pop_front();
        QStringList args = {"-b", "1"};  // the input is UTF-8
        // The voice of the kiosk's language: the station's messages are Chinese.
        if (QLocale::system().language() == QLocale::Chinese)
            args << "-v"
                 << "cmn";
        process_ = std::make_unique<QProcess>();
        QObject::connect(process_.get(), &QProcess::finished, [this] { finished(); });
        QObject::connect(process_.get(), &QProcess::errorOccurred,
                         [this](QProcess::ProcessError e) {
                             if (e == QProcess::FailedToStart) finished();
                         });
        // The text goes on the engine's input, so nothing in it can become an option or a command.
        process_->start(program_, args);
        process_->write(text.toUtf8());
        process_->closeWriteChannel();
    }

    void finished() {
        if (!process_) return;
        process_->disconnect();
        process_.release()->deleteLater();
        startNext();
    }

    std::function<void(const std::string&)> log_;
    QString program_;
    std::unique_ptr<QProcess> process_;
    std::deque<std::string> queue_;
    bool paused_ = false;
};

}  // namespace

std::unique_ptr<Speech> MakeQtSpeech(std::function<void(const std::string&)> log,
                                     const std::string& program) {
    return std::make_unique<QtSpeech>(std::move(log), program);
}

}  // namespace ps
