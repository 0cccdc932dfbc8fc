// The layout rows of the main screen and the touch screen: every control the station uses has a
// row, every text can be read on what lies behind it (contrast of at least 4.5:1, also in the
// colours the station gives it while it runs), and the two screens fit together: nothing lies
// outside its panel, nothing a driver reads lies where the touch screen goes, and the panels
// that replace the touch keypad cover it whole.
#include "ui/screen_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "station/station.h"
#include "support/link_fixture.h"
#include "ui/customer_interface.h"
#include "ui/screen_design.h"

namespace ps::test {
namespace {

double Channel(uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(Rgb c) {
    return 0.2126 * Channel(c.r) + 0.7152 * Channel(c.g) + 0.0722 * Channel(c.b);
}
double Contrast(Rgb a, Rgb b) {
    double la = Luminance(a), lb = Luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

bool IsTouch(const ScreenRow& r) {
    return r.control.starts_with("frm_Touch.");
}
const ScreenRow* Parent(const ScreenRow& r) {
    return r.parent.empty() ? nullptr : FindScreenRow(r.parent);
}
bool Shows(const ScreenRow& r) {
    switch (r.kind) {
        case WidgetKind::Label:
        case WidgetKind::Key:
        case WidgetKind::Lamp:
        case WidgetKind::Button:
            return r.font > 0;
        default:
            return false;
    }
}

// The place of a row on its screen.
struct Box {
    int x, y, w, h;
    bool intersects(const Box& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    bool contains(const Box& o) const {
        return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h;
    }
};
Box OnScreen(const ScreenRow& r) {
    Box b{r.x, r.y, r.w, r.h};
    for (const ScreenRow* p = Parent(r); p; p = Parent(*p)) {
        b.x += p->x;
        b.y += p->y;
    }
    return b;
}

// The colours a text shows in: its own and the station's, the screen design's where it has one.
std::vector<Rgb> Fores(const ScreenRow& r) {
    std::vector<Rgb> out{r.fore};
    if (const ControlDesign* d = FindControlDesign(r.control); d && d->hasForeColor)
        out = {d->foreColor};
    out.insert(out.end(), r.stationFore.begin(), r.stationFore.end());
    return out;
}
// What lies behind a text: its own ground when it fills it, else its panel's, else the screen's.
std::vector<Rgb> Backs(const ScreenRow& r) {
    for (const ScreenRow* at = &r; at; at = Parent(*at)) {
        const ControlDesign* d = FindControlDesign(at->control);
        if (!at->opaque && !(d && d->hasBackColor)) continue;
        std::vector<Rgb> out{d && d->hasBackColor ? d->backColor : at->back};
        out.insert(out.end(), at->stationBack.begin(), at->stationBack.end());
        return out;
    }
    return {IsTouch(r) ? kTouchScreenBack : kMainScreenBack};
}

TEST(ScreenLayout, EveryTextIsReadableOnWhatLiesBehindIt) {
    int texts = 0;
    for (auto rows : {MainScreenLayout(), TouchScreenLayout()}) {
        for (const auto& r : rows) {
            if (!Shows(r)) continue;
            ++texts;
            for (Rgb fore : Fores(r)) {
                for (Rgb back : Backs(r)) {
                    EXPECT_GE(Contrast(fore, back), 4.5)
                        << r.control << ": " << int(fore.r) << "," << int(fore.g) << ","
                        << int(fore.b) << " on " << int(back.r) << "," << int(back.g) << ","
                        << int(back.b);
                }
            }
            // A text inside a panel that can carry a picture fills its own ground.
            const ScreenRow* p = Parent(r);
            if (p && !p->control.starts_with("Frame")) {
                EXPECT_TRUE(r.opaque || r.kind == WidgetKind::Button) << r.control;
            }
        }
    }
    EXPECT_GT(texts, 150);
    // The space-number display keeps its yellow on black.
    const ScreenRow* obo = FindScreenRow("Lab_OBO_Input");
    ASSERT_NE(obo, nullptr);
    EXPECT_EQ(obo->fore, (Rgb{255, 255, 0}));
    EXPECT_EQ(obo->back, (Rgb{0, 0, 0}));
    EXPECT_TRUE(obo->opaque);
}

TEST(ScreenLayout, TheColoursTheStationGivesAreTheOnesTheLayoutReads) {
    // A station with the credit-card terminal, the e-invoice printer and the acceptor status:
    // its start-up, then the second-by-second blinking of its message line (the touch screen's
    // on a touch-form station).
    struct Case {
        const char* ini;
        const char* blinking;
    };
    for (const Case& c : {Case{"", "Lab_Message"}, Case{"EnTouchForm=1\n", "frm_Touch.Lab_Msg"}}) {
        SCOPED_TRACE(c.blinking);
        LinkStation st{std::string("[Client]\nEnTouch=1\nCCCom=9\nEInvoiceCom=4\n") + c.ini};
        std::set<std::pair<std::string, std::string>> seen;
        st->screen().subscribe([&seen](const Control& ctl, Prop p) {
            if (p != Prop::ForeColor && p != Prop::BackColor) return;
            const Rgb v = p == Prop::ForeColor ? ctl.foreColor() : ctl.backColor();
            const ScreenRow* r = FindScreenRow(ctl.name());
            ASSERT_NE(r, nullptr) << ctl.name();
            const std::vector<Rgb> allowed = p == Prop::ForeColor ? Fores(*r) : Backs(*r);
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), v), allowed.end())
                << ctl.name() << (p == Prop::ForeColor ? " text " : " ground ") << int(v.r) << ","
                << int(v.g) << "," << int(v.b);
            seen.emplace(ctl.name(), p == Prop::ForeColor ? "fore" : "back");
        });
        st.start();
        st->ui().Timer3().setEnabled(true);
        st.loop().advance(4000);
        EXPECT_TRUE(seen.count({c.blinking, "fore"}));
    }
}

TEST(ScreenLayout, EveryControlTheStationUsesHasARow) {
    LinkStation st{
        "[Client]\nEnTouchForm=1\nEnTouch=1\nIPassCom=1\nEMCom=7\nCCCom=9\n"
        "EInvoiceCom=4\nMetalCom=0\n"};
    st.start();
    st->ui().ShowFrame2(true);
    st.loop().advance(3000);
    const std::set<std::string> screens = {"frmMain", "frm_Touch", "frmIni"};
    for (const auto& name : st->screen().names()) {
        if (screens.count(name) || name.starts_with("frmIni.")) continue;
        EXPECT_NE(FindScreenRow(name), nullptr) << name;
    }
    // The members of the instruction-word family each have a row and click as the family.
    for (int i = 0; i <= 9; ++i) {
        const std::string member = "Label26(" + std::to_string(i) + ")";
        const ScreenRow* r = FindScreenRow(member);
        ASSERT_NE(r, nullptr) << member;
        EXPECT_TRUE(r->pointer) << member;
        EXPECT_EQ(r->pointerTo, "Label26") << member;
    }
}

TEST(ScreenLayout, EveryRowLiesInsideItsPanelAndItsScreen) {
    for (auto rows : {MainScreenLayout(), TouchScreenLayout()}) {
        std::set<std::string_view> names;
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.control));
            EXPECT_TRUE(names.insert(r.control).second) << "twice";
            EXPECT_GT(r.w, 0);
            EXPECT_GT(r.h, 0);
            const ScreenRow* p = Parent(r);
            if (!r.parent.empty()) {
                ASSERT_NE(p, nullptr) << r.parent;
                EXPECT_EQ(p->kind, WidgetKind::Panel);
                EXPECT_TRUE(names.count(r.parent)) << "the panel comes first";
                EXPECT_TRUE((Box{0, 0, p->w, p->h}.contains(Box{r.x, r.y, r.w, r.h})));
            }
            const Box screen = IsTouch(r) ? Box{0, 0, kTouchScreenWidth, kTouchScreenHeight}
                                          : Box{0, 0, kMainScreenWidth, kMainScreenHeight};
            EXPECT_TRUE(screen.contains(OnScreen(r)));
        }
    }
}

// Rows that show at the same time: neither shares a slot with the other nor lies in a panel
// that does.
bool InSlotWith(const ScreenRow& a, const ScreenRow& b) {
    for (const ScreenRow* x = &a; x; x = Parent(*x)) {
        for (const ScreenRow* y = &b; y; y = Parent(*y)) {
            if (x == y) return true;  // one lies in the other
            if (!x->slot.empty() && x->slot == y->slot && x->parent == y->parent) return true;
        }
    }
    return false;
}
bool Covers(const ScreenRow& r) {
    for (const ScreenRow* x = &r; x; x = Parent(*x)) {
        if (x->cover) return true;
    }
    return false;
}
TEST(ScreenLayout, NoTextLiesOnAnother) {
    for (auto rows : {MainScreenLayout(), TouchScreenLayout()}) {
        for (const auto& a : rows) {
            for (const auto& b : rows) {
                if (&a >= &b || !Shows(a) || !Shows(b)) continue;
                if (InSlotWith(a, b) || Covers(a) != Covers(b)) continue;
                EXPECT_FALSE(OnScreen(a).intersects(OnScreen(b)))
                    << a.control << " and " << b.control;
            }
        }
    }
}

TEST(ScreenLayout, NothingADriverReadsLiesWhereTheTouchScreenGoes) {
    const Box touch{kTouchScreenLeft, kTouchScreenTop, kTouchScreenWidth, kTouchScreenHeight};
    EXPECT_EQ(touch.x, 512);
    EXPECT_EQ(touch.y, 360);
    for (const auto& r : MainScreenLayout()) {
        if (!Shows(r)) continue;
        bool allowed = false;
        for (const ScreenRow* x = &r; x; x = Parent(*x)) allowed |= x->mayLieUnderTouch;
        if (allowed) continue;
        EXPECT_FALSE(OnScreen(r).intersects(touch)) << r.control;
    }
    // The e-invoice panel's amount, countdown, tax number and carrier stay in sight while the
    // touch keypad takes the tax number.
    for (const char* name : {"Label30", "Label27", "Label29", "Label89", "Label85"}) {
        const ScreenRow* r = FindScreenRow(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_FALSE(OnScreen(*r).intersects(touch)) << name;
    }
}

TEST(ScreenLayout, ThePanelsThatReplaceTheTouchKeypadCoverItWhole) {
    const ScreenRow* keypad = FindScreenRow("frm_Touch.Picture12");
    ASSERT_NE(keypad, nullptr);
    int panels = 0;
    for (const auto& r : TouchScreenLayout()) {
        if (r.slot != keypad->slot || &r == keypad) continue;
        ++panels;
        EXPECT_TRUE(OnScreen(r).contains(OnScreen(*keypad))) << r.control;
        EXPECT_TRUE(r.opaque) << r.control;
    }
    // The artwork, the two key pictures, the card choice, the card payment, the credit card.
    EXPECT_EQ(panels, 6);
    // And the e-invoice panel lies over the whole main screen.
    const ScreenRow* frame = FindScreenRow("Frame2");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->cover && frame->opaque);
    EXPECT_TRUE((OnScreen(*frame).contains(Box{0, 0, kMainScreenWidth, kMainScreenHeight})));
}

TEST(ScreenLayout, TheChangePaidShowsInTheChangeRow) {
    const ScreenRow* title = FindScreenRow("Label34");
    const ScreenRow* value = FindScreenRow("Label33");
    ASSERT_TRUE(title && value);
    EXPECT_EQ(title->text, "找零硬幣");
    EXPECT_EQ(title->y, value->y);
    EXPECT_GT(value->x, title->x);
}

}  // namespace
}  // namespace ps::test
