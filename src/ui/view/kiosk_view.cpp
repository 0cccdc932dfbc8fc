/*
 * Builds the main window, named frmMain, with the screen font and back colour. It keeps the window
 * title tied to frmMain's caption, makes every widget from MainScreenLayout through the
 * LayoutBuilder, and then ties the title line to two captions. Keys that RouteStationKey does not
 * take fall through to QWidget's own handling.
 */
#include "ui/view/kiosk_view.h"

#include <QKeyEvent>
#include <QLabel>

#include "ui/view/station_keys.h"

namespace ps {

KioskView::KioskView(Screen& screen, QWidget* parent)
    : QWidget(parent), binder_(screen), layout_(binder_, this) {
    setObjectName(QStringLiteral("frmMain"));
    setFont(ScreenFont(24));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToColor(kMainScreenBack));
    setPalette(pal);

    binder_.follow("frmMain", [this](const Control& c, const Prop* p) {
        // The title is set both when no single property is named and when the caption itself
        // changes.
        if (!p || *p == Prop::Caption) setWindowTitle(QString::fromStdString(c.caption()));
    });

    layout_.build(MainScreenLayout());

    // The title line shows the window caption unless the station puts its own text there
    // (the space-adjust and hardware-test modes).
    if (auto* title = qobject_cast<QLabel*>(layout_.widget("Lab_Title"))) {
        // Both bindings run this one lambda. A change to either caption rewrites the title line
        // with Lab_Title's own text, or with frmMain's caption while that text is empty.
        auto showTitle = [this, title] {
            const std::string& own = binder_.screen()["Lab_Title"].caption();
            title->setText(
                QString::fromStdString(own.empty() ? binder_.screen()["frmMain"].caption() : own));
        };
        binder_.follow("Lab_Title", [showTitle](const Control&, const Prop*) { showTitle(); });
        binder_.follow("frmMain", [showTitle](const Control&, const Prop*) { showTitle(); });
    }
    resize(kDesignWidth, kDesignHeight);
}

void KioskView::keyPressEvent(QKeyEvent* event) {
    if (!RouteStationKey(binder_.screen(), *event, "frmMain", {"frmMain"}))
        QWidget::keyPressEvent(event);
}

}  // namespace ps
