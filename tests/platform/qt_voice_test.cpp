// The real sound output and speech voice: silent and logged once where the machine has neither,
// and the speech engine gets the text on its input, never as a command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/qt/qt_audio.h"
#include "platform/qt/qt_speech.h"
#include "support/station_fixture.h"

namespace ps::test {
namespace {

// Runs Qt events until the condition holds or the limit is up; true when it held.
bool QtWaitFor(const std::function<bool()>& condition, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int LineCount(const std::filesystem::path& p) {
    std::ifstream in(p);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// A stand-in speech engine: keeps its arguments and its input, then lingers like a long text.
std::string FakeEngine(const TempDir& dir, int lingerSeconds) {
    const auto script = dir.path() / "fake-tts";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "d=\"$(dirname \"$0\")\"\n"
                          << "printf '%s\\n' \"$@\" > \"$d/args-$$\"\n"
                          << "cat > \"$d/input-$$\"\n"
                          << "echo $$ >> \"$d/started\"\n"
                          << "sleep " << lingerSeconds << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

class QtVoice : public ::testing::Test {
  protected:
    TempDir dir;
    std::vector<std::string> logged;
    std::function<void(const std::string&)> log = [this](const std::string& l) {
        logged.push_back(l);
    };
};

TEST_F(QtVoice, TheTextReachesTheEngineOnItsInputOnly) {
    auto speech = MakeQtSpeech(log, FakeEngine(dir, 0));
    ASSERT_TRUE(speech->available());
    const std::string text = "繳費完成 $(touch pwned); rm -rf / `id` -v --help";
    speech->speak(text, Speech::kAsync);
    ASSERT_TRUE(QtWaitFor([&] { return LineCount(dir.path() / "started") == 1; }));
    const std::string pid =
        ReadAll(dir.path() / "started").substr(0, ReadAll(dir.path() / "started").find('\n'));
    EXPECT_EQ(ReadAll(dir.path() / ("input-" + pid)), text);
    EXPECT_EQ(ReadAll(dir.path() / ("args-" + pid)).find("pwned"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_TRUE(logged.empty());
}

TEST_F(QtVoice, APurgeCutsOffWhatIsBeingSaid) {
    auto speech = MakeQtSpeech(log, FakeEngine(dir, 30));
    speech->speak("first", Speech::kAsync);
    ASSERT_TRUE(QtWaitFor([&] { return LineCount(dir.path() / "started") == 1; }));
    const int firstPid = std::stoi(ReadAll(dir.path() / "started"));

    speech->pause();
    speech->speak("", Speech::kPurgeBeforeSpeak);
    speech->resume();
    speech->setSynchronousSpeakTimeout(1);
    speech->speak("second", Speech::kAsync);
    ASSERT_TRUE(QtWaitFor([&] { return LineCount(dir.path() / "started") == 2; }));
    EXPECT_NE(::kill(firstPid, 0), 0);  // the first engine is gone
    speech.reset();                     // and the second goes with the voice
}

TEST_F(QtVoice, NoEngineLogsOnceAndStaysSilent) {
    auto speech = MakeQtSpeech(log, (dir.path() / "no-such-engine").string());
    EXPECT_FALSE(speech->available());
    speech->speak("text", Speech::kAsync);
    speech->speak("more", Speech::kAsync);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("media unavailable: no text-to-speech engine", 0), 0u) << logged[0];
}

TEST_F(QtVoice, SoundOnlyWhereThereIsAnOutput) {
    const auto file = dir.path() / "13.mp3";
    std::ofstream(file) << "ID3";
    auto audio = MakeQtAudio(log);
    EXPECT_FALSE(audio->play((dir.path() / "missing.mp3").string()));
    const bool hasOutput = !QMediaDevices::audioOutputs().isEmpty();
    EXPECT_EQ(audio->play(file.string()), hasOutput);
    EXPECT_EQ(audio->play(file.string()), hasOutput);
    audio->stop();
    ASSERT_EQ(logged.size(), hasOutput ? 0u : 1u);
    if (!hasOutput) {
        EXPECT_EQ(logged[0], "media unavailable: no audio output; voice prompts are not played");
    }
}

// The GStreamer back end named by the environment on a machine without GStreamer's base plugins:
// its player would crash on being made, so no player is made and the voice is silent, said once.
TEST_F(QtVoice, AGstreamerBackEndWithoutItsPluginsLeavesTheVoiceSilent) {
    const QByteArray before = qgetenv("QT_MEDIA_BACKEND");
    const auto noPlugins = dir.path() / "no-plugins";
    std::filesystem::create_directories(noPlugins);
    const QByteArray none = QByteArray::fromStdString(noPlugins.string());
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    for (const char* var : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0"})
        qputenv(var, none);
    qputenv("GST_REGISTRY_1_0", QByteArray::fromStdString((dir.path() / "registry").string()));
    const auto file = dir.path() / "13.mp3";
    std::ofstream(file) << "ID3";

    auto audio = MakeQtAudio(log);
    EXPECT_FALSE(audio->play(file.string()));
    EXPECT_FALSE(audio->play(file.string()));
    qputenv("QT_MEDIA_BACKEND", before);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("media unavailable: ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("GStreamer"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace ps::test
