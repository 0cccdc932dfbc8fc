// The message line and the voice prompts: ShowMessage and ShowMessage2 with the mirror to the
// touch screen and the speech voice, PlayVoice and PlayVoice2 through the media commands.
#include <cctype>
#include <filesystem>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

// A voice file is named by the server ("PVoice") as well as by the station: only a plain file
// name inside the Voice folder is played, never a path that leads out of it.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

void CustomerInterface::ShowMessage(const std::string& text) {
    PutMessage(text, *timerReSet_, "ShowMessage");
}

void CustomerInterface::ShowMessage2(const std::string& text) {
    PutMessage(text, *timer22_, "ShowMessage2");
}

void CustomerInterface::PutMessage(const std::string& text, Timer& idleTimer,
                                   std::string_view handler) {
    const std::string name(handler);
    // Each step on its own: a failing one leaves the others to run.
    station().guard(name, [&] { ctl("Lab_Message").setCaption(text); });
    // Switched on, never off first: a timer that already runs keeps its time.
    station().guard(name, [&] { idleTimer.setEnabled(true); });
    station().guard(name, [&] {
        if (settings().gEnSpeech == 1) SpeakMessage(text);
    });
    station().guard(name, [&] {
        if (ctl("frm_Touch").visible()) touchTimer1_->setEnabled(true);
    });
}

void CustomerInterface::SpeakMessage(const std::string& text) {
    Speech& voice = station().platform().speech();
    if (!voice.available()) return;
    // Whatever is still being said is dropped: only the newest message is heard to its end.
    voice.pause();
    voice.speak("", Speech::kPurgeBeforeSpeak);
    voice.resume();
    voice.setSynchronousSpeakTimeout(1);
    voice.speak(text, Speech::kAsync);
}

void CustomerInterface::Lab_Message_Change() {
    if (ctl("frm_Touch").visible())
        ctl("frm_Touch.Lab_Msg").setCaption(ctl("Lab_Message").caption());
}

void CustomerInterface::PlayVoice(const std::string& file) {
    const Settings& s = settings();
    if (s.gEnSpeech == 1 || s.gEnVoice == 0) return;
    PlayVoiceFile(file, "PlayVoice");
}

void CustomerInterface::PlayVoice2(const std::string& file) {
    PlayVoiceFile(file, "PlayVoice2");
}

void CustomerInterface::PlayVoiceFile(const std::string& file, std::string_view handler) {
    const std::string name(handler);
    if (!IsPlainFileName(file)) {
        station().AddList3Debug(" -1 " + name + " not a voice file name: " + QuotedOutside(file));
        station().WrErrLog(-1, name, " not a voice file name: " + QuotedOutside(file));
        return;
    }
    State& st = state();
    station().guard(name, [&] {
        if (!st.gVoiceAlias.empty()) mciSendString("close " + st.gVoiceAlias);
    });
    // A missing file has no path: "open" and "play" then name nothing and nothing plays.
    const std::string path = VoiceFilePath(file);
    station().guard(name, [&] { mciSendString("open " + path); });
    station().guard(name, [&] { mciSendString("play " + path); });
    st.gVoiceAlias = path;
}

void CustomerInterface::CloseVoice() {
    const std::string& alias = state().gVoiceAlias;
    mciSendString("close " + alias);
}

std::string CustomerInterface::VoiceFilePath(const std::string& file) const {
    std::error_code ec;
    const std::filesystem::path folder = station().path("Voice");
    if (std::filesystem::is_regular_file(folder / file, ec)) return (folder / file).string();
    // The voice files come from a machine whose file names ignore letter case ("13.MP3").
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && EqualsIgnoreCase(entry.path().filename().string(), file)) {
            return entry.path().string();
        }
    }
    return {};
}

}  // namespace ps
