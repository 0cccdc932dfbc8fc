#include "ui/view/idle_page_view.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QTextBrowser>
#include <QUrl>

namespace ps {

void MakeKioskPage(QTextBrowser* page) {
    page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setOpenLinks(false);
    page->setOpenExternalLinks(false);
    page->setFrameStyle(QFrame::NoFrame);
}

IdlePageView::IdlePageView(Screen& screen, QWidget* parent)
    : QStackedWidget(parent),
      screen_(screen),
      binder_(screen),
      page_(new QTextBrowser(this)),
      picture_(new QLabel(this)) {
    MakeKioskPage(page_);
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
    if (browser.visible() && !address.isEmpty() && QFileInfo(address).isFile()) {
        const QUrl url = QUrl::fromLocalFile(address);
        if (page_->source() != url) page_->setSource(url);
        setCurrentWidget(page_);
        return;
    }
    picture_->setPixmap(QPixmap(QString::fromStdString(screen_["frmMain"].picture())));
    setCurrentWidget(picture_);
}

}  // namespace ps
