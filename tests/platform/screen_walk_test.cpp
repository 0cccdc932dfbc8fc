// A walk over every control of the main screen, the touch screen and the settings screen as the
// view draws them off-screen: each has a widget named after it, and each shown widget has a size,
// lies inside its window, is not covered by another widget (which would take its touches) and
// shows its whole text. The controls that take turns at one place are walked in turns.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <map>
#include <string>
#include <vector>

#include "settings/settings_layout.h"
#include "settings/settings_screen.h"
#include "support/station_fixture.h"
#include "ui/screen.h"
#include "ui/screen_layout.h"
#include "ui/view/kiosk_view.h"
#include "ui/view/settings_view.h"
#include "ui/view/touch_view.h"

namespace ps {
namespace {

QString Name(std::string_view n) {
    return QString::fromUtf8(n.data(), static_cast<int>(n.size()));
}

const ScreenRow* ParentRow(const ScreenRow& r) {
    return r.parent.empty() ? nullptr : FindScreenRow(r.parent);
}

// Whether the widget's text shows whole in it, without a break inside a word.
std::string TextCut(QWidget* w) {
    QString text;
    bool wrap = false;
    Qt::Alignment align = Qt::AlignLeft;
    QRect room = w->contentsRect();
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (!l->pixmap().isNull()) return {};
        text = l->text();
        wrap = l->wordWrap();
        align = l->alignment();
        const int m = l->margin();
        room.adjust(m, m, -m, -m);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        text = b->text();
        room.adjust(4, 2, -4, -2);
    } else {
        return {};
    }
    if (text.isEmpty()) return {};
    const QFontMetrics fm(w->font());
    if (!wrap) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (fm.horizontalAdvance(line) > room.width())
                return "\"" + line.toStdString() + "\" is wider than its place";
        }
        if (fm.height() * int(text.count(QLatin1Char('\n')) + 1) > room.height() + 2)
            return "\"" + text.toStdString() + "\" is taller than its place";
        return {};
    }
    // A wrapped text breaks between words; Chinese text between characters. Either way its lines
    // must fit the height.
    const QRect need = fm.boundingRect(room, int(align) | Qt::TextWordWrap, text);
    if (need.height() > room.height() + 2 || need.width() > room.width() + 2)
        return "\"" + text.toStdString() + "\" does not fit its place";
    return {};
}

// Everything wrong with one shown widget of a window.
std::vector<std::string> Faults(QWidget* window, QWidget* w, bool checkCover, bool panel) {
    std::vector<std::string> out;
    if (w->width() <= 0 || w->height() <= 0) out.push_back("no size");
    const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
    if (!window->rect().contains(at)) out.push_back("outside its window");
    // A picture that takes no touch lets it through to what lies under it.
    checkCover &= !w->testAttribute(Qt::WA_TransparentForMouseEvents);
    if (checkCover && w->width() > 6 && w->height() > 6) {
        std::vector<QPoint> points = {at.center()};
        if (!panel) {
            points.push_back(at.topLeft() + QPoint(3, 3));
            points.push_back(at.topRight() + QPoint(-3, 3));
            points.push_back(at.bottomLeft() + QPoint(3, -3));
            points.push_back(at.bottomRight() + QPoint(-3, -3));
        }
        for (const QPoint& p : points) {
            QWidget* hit = window->childAt(p);
            if (hit && hit != w && !w->isAncestorOf(hit)) {
                out.push_back("covered by " + hit->objectName().toStdString());
                break;
            }
        }
    }
    if (std::string cut = TextCut(w); !cut.empty()) out.push_back(cut);
    return out;
}

// Walks the rows of one screen in turns: every control shows but those that share a place, of
// which at most one shows in a turn (each in turn, and none).
// Returns how many shown widgets it looked at.
int WalkScreen(QWidget* window, Screen& screen, std::span<const ScreenRow> rows) {
    int looked = 0;
    std::map<std::pair<std::string_view, std::string_view>, std::vector<const ScreenRow*>> places;
    size_t turns = 1;
    for (const auto& r : rows) {
        if (!r.slot.empty()) {
            auto& members = places[{r.parent, r.slot}];
            members.push_back(&r);
            turns = std::max(turns, members.size() + 2);
        }
    }
    window->show();
    for (size_t turn = 0; turn < turns; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        for (const auto& r : rows) {
            if (!r.control.starts_with("#")) screen[r.control].setVisible(true);
        }
        const ScreenRow* cover = nullptr;
        for (const auto& [key, members] : places) {
            for (size_t i = 0; i < members.size(); ++i) {
                // Each place also has a turn with none of its controls.
                const bool on = turn > 0 && i == (turn - 1) % (members.size() + 1);
                screen[members[i]->control].setVisible(on);
                if (on && members[i]->cover) cover = members[i];
            }
        }
        QApplication::processEvents();
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.control));
            QWidget* w = window->findChild<QWidget*>(Name(r.control));
            if (!w) {
                ADD_FAILURE() << r.control << ": no widget";
                continue;
            }
            if (!w->isVisibleTo(window)) continue;
            bool underCover = false, backdrop = false;
            bool inCover = false;
            for (const ScreenRow* x = &r; x; x = ParentRow(*x)) {
                inCover |= x == cover;
                backdrop |= x->backdrop && x == &r;
            }
            underCover = cover && !inCover;
            if (underCover) continue;
            ++looked;
            for (const auto& fault : Faults(window, w, !backdrop, r.kind == WidgetKind::Panel))
                ADD_FAILURE() << r.control << ": " << fault;
        }
    }
    return looked;
}

TEST(ScreenWalk, EveryControlOfTheMainScreen) {
    Screen screen;
    KioskView view(screen);
    EXPECT_GT(WalkScreen(&view, screen, MainScreenLayout()), 2 * 150);
}

TEST(ScreenWalk, EveryControlOfTheTouchScreen) {
    Screen screen;
    TouchView view(screen);
    EXPECT_GT(WalkScreen(&view, screen, TouchScreenLayout()), 60);
}

TEST(ScreenWalk, EveryControlOfTheSettingsScreen) {
    test::SimStation st;
    test::WriteBig5(st.dir.path() / "Client.ini", "[Server]\nIP=127.0.0.1\n");
    st->LoadSettings();
    SettingsView view(st->settingsScreen(), st->screen());
    st->state().gInSettings = true;
    st->settingsScreen().Show();
    QApplication::processEvents();
    auto* tabs = view.findChild<QTabWidget*>("SSTab1");
    ASSERT_NE(tabs, nullptr);
    int looked = 0;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        for (const auto& r : SettingsLayout()) {
            if (r.tab != tab && r.tab != kBelowTabs) continue;
            SCOPED_TRACE(std::string(r.control));
            QWidget* w = view.findChild<QWidget*>(Name(r.control));
            ASSERT_NE(w, nullptr) << "no widget";
            if (!w->isVisibleTo(&view)) continue;
            ++looked;
            for (const auto& fault : Faults(&view, w, true, false))
                ADD_FAILURE() << r.control << ": " << fault;
        }
    }
    EXPECT_GT(looked, 150);
}

}  // namespace
}  // namespace ps
