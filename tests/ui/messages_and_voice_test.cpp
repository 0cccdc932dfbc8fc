// The message line with its return-to-idle timers, the mirror on the touch screen, the speech
// voice and the voice prompts with their media commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/customer_station.h"

namespace ps::test {
namespace {

// The fixture creates the Voice folder under the station's path for every test. voiceFile writes a
// small stub starting with "ID3" and returns the full path, which the tests compare against. s is
// declared after the constructor, but members are built before the constructor body runs, so s
// already exists there.
class Messages : public ::testing::Test {
  protected:
    Messages() { std::filesystem::create_directory(s->path("Voice")); }
    std::string voiceFile(const std::string& name) {
        const std::string path = s->path("Voice/" + name).string();
        std::ofstream(path) << "ID3";
        return path;
    }
    CustomerStation s;
};

// ShowMessage arms only Timer_ReSet. ShowMessage2 arms only Timer22, which empties the fee after
// 7900 ms have passed but before 8100 ms.
TEST_F(Messages, ShowMessageStartsTheReturnToIdleAndShowMessage2OnlyTheFeeClearing) {
    s.ui().ShowMessage("將資料傳送至主機");
    EXPECT_EQ(s.caption("Lab_Message"), "將資料傳送至主機");
    EXPECT_TRUE(s.ui().Timer_ReSet().enabled());
    EXPECT_FALSE(s.ui().Timer22().enabled());

    CustomerStation t;
    t.feeStart("1234", "30");
    t.st().gIsPaying = true;
    t.ui().ShowMessage2("成功折抵 1小時");
    EXPECT_TRUE(t.ui().Timer22().enabled());
    EXPECT_FALSE(t.ui().Timer_ReSet().enabled());
    t.advance(7900);
    EXPECT_EQ(t.caption("Lab_NeedPay2"), "30");
    // Timer22 clears Lab_NeedPay2 and both the caption and the tag of Lab_ID, and then switches
    // itself off.
    t.advance(200);
    EXPECT_EQ(t.caption("Lab_NeedPay2"), "");
    EXPECT_EQ(t.caption("Lab_ID"), "");
    EXPECT_EQ(t.ctl("Lab_ID").tag(), "");
    // The message and the flags stay.
    EXPECT_EQ(t.caption("Lab_Message"), "成功折抵 1小時");
    EXPECT_TRUE(t.st().gIsPaying);
    EXPECT_FALSE(t.ui().Timer22().enabled());
}

// Even empty text overwrites the line and arms the return to idle.
TEST_F(Messages, AnEmptyMessageStillStartsTheReturnToIdle) {
    s.ctl("Lab_Message").setCaption("old");
    s.ui().ShowMessage("");
    EXPECT_EQ(s.caption("Lab_Message"), "");
    EXPECT_TRUE(s.ui().Timer_ReSet().enabled());
}

// Lab_InPut is cleared 4100 ms after the second message, so the second call did not restart the
// timer; it kept counting from the first call at time zero.
TEST_F(Messages, ARunningReturnToIdleKeepsItsTime) {
    s.ui().ShowMessage("first");
    s.advance(6000);
    s.ui().ShowMessage("second");
    s.ctl("Lab_InPut").setCaption("12");
    s.advance(4100);
    EXPECT_EQ(s.caption("Lab_InPut"), "");
}

// While frm_Touch is hidden, its prompt is kept and its timer stays off. Once it is shown, the
// line is copied and frm_Touch_Timer1 is armed.
TEST_F(Messages, TheTouchScreenMirrorsTheLineOnlyWhileShown) {
    const std::string prompt = s.caption("frm_Touch.Lab_Msg");
    s.ui().ShowMessage("hidden");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), prompt);
    EXPECT_FALSE(s.ui().frm_Touch_Timer1().enabled());

    s.ctl("frm_Touch").setVisible(true);
    s.ui().ShowMessage("shown");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "shown");
    EXPECT_TRUE(s.ui().frm_Touch_Timer1().enabled());
    // Any writer of the line is mirrored, not only the message procedures.
    s.ctl("Lab_Message").setCaption("direct");
    EXPECT_EQ(s.caption("frm_Touch.Lab_Msg"), "direct");
}

// gEnSpeech 1 speaks the message and suppresses PlayVoice. With gEnSpeech 2 or 0, nothing is
// spoken and PlayVoice follows gEnVoice. PlayVoice2 plays in every case.
TEST_F(Messages, SpeechAndVoiceSettings) {
    struct Case {
        uint8_t enSpeech, enVoice;
        bool spoken, voicePlays;
    };
    const Case cases[] = {
        {1, 1, true, false},
        {2, 1, false, true},
        {0, 1, false, true},
        {0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.enSpeech) + "/" + std::to_string(c.enVoice));
        // Each case gets a fresh station with both voice files present, so only the two settings
        // decide the outcome.
        CustomerStation t;
        std::filesystem::create_directory(t->path("Voice"));
        std::ofstream(t->path("Voice/13.mp3")) << "ID3";
        std::ofstream(t->path("Voice/bee.mp3")) << "ID3";
        t.settings().gEnSpeech = c.enSpeech;
        t.settings().gEnVoice = c.enVoice;
        t.ui().ShowMessage("您已繳清費用");
        t.ui().PlayVoice("13.mp3");
        t.ui().PlayVoice2("bee.mp3");
        EXPECT_EQ(t.platform.speech().spoken().size(), c.spoken ? 1u : 0u);
        std::vector<std::string> played;
        if (c.voicePlays) played.push_back(t->path("Voice/13.mp3").string());
        played.push_back(t->path("Voice/bee.mp3").string());  // PlayVoice2 always plays
        EXPECT_EQ(t.platform.audio().played(), played);
    }
}

// Before its own Speak, every spoken message issues the same four calls: pause, an empty speak,
// resume and the timeout. speaking() then holds only the last text.
TEST_F(Messages, EachSpokenMessageCutsOffTheOneBefore) {
    s.settings().gEnSpeech = 1;
    s.ui().ShowMessage("first");
    s.ui().ShowMessage2("second");
    const std::vector<std::string> once = {"Pause", "Speak(,2)", "Resume",
                                           "SynchronousSpeakTimeout=1"};
    std::vector<std::string> want = once;
    want.push_back("Speak(first,1)");
    want.insert(want.end(), once.begin(), once.end());
    want.push_back("Speak(second,1)");
    EXPECT_EQ(s.platform.speech().calls(), want);
    EXPECT_EQ(s.platform.speech().speaking(), "second");
}

// With no speech voice available, not even the preamble is issued. The caption and the
// return-to-idle timer work as usual.
TEST_F(Messages, NoVoiceOnTheMachineStillShowsTheMessage) {
    s.settings().gEnSpeech = 1;
    s.platform.speech().setAvailable(false);
    s.ui().ShowMessage("text");
    EXPECT_TRUE(s.platform.speech().calls().empty());
    EXPECT_EQ(s.caption("Lab_Message"), "text");
    EXPECT_TRUE(s.ui().Timer_ReSet().enabled());
}

// Each play first closes the file opened before it, so three plays give two closes and two stops.
// gVoiceAlias ends as the full path of the last file opened.
TEST_F(Messages, EveryVoiceClosesTheOneBefore) {
    s.settings().gEnVoice = 1;
    const std::string a = voiceFile("13.mp3");
    const std::string b = voiceFile("Warning.mp3");
    s.ui().PlayVoice("13.mp3");
    s.ui().PlayVoice("13.mp3");
    s.ui().PlayVoice2("Warning.mp3");
    const std::deque<std::string> want = {"open " + a, "play " + a,  "close " + a, "open " + a,
                                          "play " + a, "close " + a, "open " + b,  "play " + b};
    EXPECT_EQ(s.ui().mciCommands(), want);
    // The same file twice starts again from its beginning.
    EXPECT_EQ(s.platform.audio().played(), (std::vector<std::string>{a, a, b}));
    EXPECT_EQ(s.platform.audio().stops(), 2);
    EXPECT_EQ(s.st().gVoiceAlias, b);
}

// For a file that is not there, open and play still go out, with an empty path, but nothing is
// played and the alias stays empty.
TEST_F(Messages, AMissingVoiceFilePlaysNothing) {
    s.settings().gEnVoice = 1;
    s.ui().PlayVoice("nothing.mp3");
    EXPECT_EQ(s.ui().mciCommands(), (std::deque<std::string>{"open ", "play "}));
    EXPECT_TRUE(s.platform.audio().played().empty());
    EXPECT_EQ(s.st().gVoiceAlias, "");
}

// The lookup ignores letter case, and the path that is played is the name as it lies on disk.
TEST_F(Messages, VoiceFileNamesIgnoreLetterCase) {
    const std::string path = voiceFile("Welcome.MP3");
    s.ui().PlayVoice2("welcome.mp3");
    EXPECT_EQ(s.platform.audio().played(), std::vector<std::string>{path});
}

// With debug mode on, every name is refused before any media command is sent, and the refusal is
// logged to List3. The check looks only at the last entry.
TEST_F(Messages, AVoiceNameFromOutsideCannotLeaveTheVoiceFolder) {
    s.st().mDebugMode = true;
    std::ofstream(s->path("secret.mp3")) << "ID3";
    // The names cover parent-relative paths with either separator, an absolute path, a bare ".."
    // and an empty name.
    for (const char* name : {"../secret.mp3", "/etc/passwd", "..\\secret.mp3", "..", ""}) {
        s.ui().PlayVoice2(name);
    }
    EXPECT_TRUE(s.ui().mciCommands().empty());
    EXPECT_TRUE(s.platform.audio().played().empty());
    ASSERT_FALSE(s.ctl("List3").items().empty());
    EXPECT_NE(s.ctl("List3").items().back().find("not a voice file name"), std::string::npos);
}

// All 1000 plays happen, but the media command record is kept to at most 200 entries.
TEST_F(Messages, TheMediaRecordStaysSmall) {
    voiceFile("bee.mp3");
    for (int i = 0; i < 1000; ++i) s.ui().PlayVoice2("bee.mp3");
    EXPECT_LE(s.ui().mciCommands().size(), 200u);
    EXPECT_EQ(s.platform.audio().played().size(), 1000u);
}

}  // namespace
}  // namespace ps::test
