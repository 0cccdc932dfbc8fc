/*
 * Builds the touch keypad window at its fixed design size, with the 18-point screen font and its
 * own background colour, then builds its controls from TouchScreenLayout. The controls are built
 * through a LayoutBuilder that shares this view's binder. The binder follows the model's
 * "frm_Touch" control to move, show and title the window. Keys the window receives go through
 * RouteStationKey, with the keypad pictures as fallbacks.
 */
#include "ui/view/touch_view.h"

#include <QKeyEvent>

#include "ui/view/station_keys.h"

namespace ps {

// binder_ is declared before layout_, so it exists by the time layout_ is handed it.
TouchView::TouchView(Screen& screen, QWidget* parent)
    : QWidget(parent), binder_(screen), layout_(binder_, this) {
    setObjectName(QStringLiteral("frm_Touch"));
    setWindowFlag(Qt::Window);
    setFont(ScreenFont(18));
    setFixedSize(kDesignWidth, kDesignHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToColor(kTouchScreenBack));
    setPalette(pal);

    // The screen itself: shown, hidden and placed by the station (twips).
    binder_.follow("frm_Touch", [this](const Control& c, const Prop* p) {
        // A null prop means every property is to be applied, so each branch runs.
        auto is = [p](Prop which) { return !p || *p == which; };
        if (is(Prop::Left) || is(Prop::Top))
            move(c.left() / kTwipsPerPixel, c.top() / kTwipsPerPixel);
        if (is(Prop::Visible)) setVisible(c.visible());
        // Untitled by design; the window system still gets a name for it.
        if (is(Prop::Caption))
            setWindowTitle(c.caption().empty() ? QString::fromUtf8("觸控鍵盤")
                                               : QString::fromStdString(c.caption()));
    });

    layout_.build(TouchScreenLayout());
    // Put at the touch screen's design place once built; the model's next Left or Top change moves
    // it again.
    move(kTouchScreenLeft, kTouchScreenTop);
}

void TouchView::keyPressEvent(QKeyEvent* event) {
    // Keys no control takes go to QWidget's default handling.
    if (!RouteStationKey(binder_.screen(), *event, "frm_Touch",
                         {"frm_Touch.Picture12", "frm_Touch.Picture5", "frm_Touch.Picture6"}))
        QWidget::keyPressEvent(event);
}

}  // namespace ps
