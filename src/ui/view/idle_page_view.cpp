/*
 * Stacks a KioskPage and a scaled picture label, and reruns refresh whenever WebBrowser1 or
 * frmMain changes. The page is shown only while WebBrowser1 is visible, has a non-empty caption
 * and showFile accepts that caption; in every other case frmMain's picture is shown.
 */
#include "ui/view/idle_page_view.h"

#include <QLabel>
#include <QPixmap>
#include <QTextBrowser>
#include <QUrl>

#include "ui/view/site_files_view.h"

namespace ps {

IdlePageView::IdlePageView(Screen& screen, QWidget* parent)
    : QStackedWidget(parent),
      screen_(screen),
      binder_(screen),
      page_(new KioskPage(this)),
      picture_(new QLabel(this)) {
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setScaledContents(true);
    addWidget(page_);
    addWidget(picture_);
    binder_.follow("WebBrowser1", [this](const Control&, const Prop*) { refresh(); });
    binder_.follow("frmMain", [this](const Control&, const Prop*) { refresh(); });
}

IdlePageView::~IdlePageView() = default;

bool IdlePageView::showsPage() const {
    return currentWidget() == page_;
}

void IdlePageView::refresh() {
    const Control& browser = screen_["WebBrowser1"];
    const QString address = QString::fromStdString(browser.caption());
    // A false return from showFile falls through to the artwork, so the stack is never left on a
    // page that could not be loaded.
    if (browser.visible() && !address.isEmpty() && page_->showFile(address, false)) {
        setCurrentWidget(page_);
        return;
    }
    picture_->setPixmap(PictureFromFile(QString::fromStdString(screen_["frmMain"].picture())));
    setCurrentWidget(picture_);
}

}  // namespace ps
