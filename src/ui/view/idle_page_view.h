// The idle web page of the main screen: a small HTML view of the local page the station points
// WebBrowser1 at (its caption holds the address), without scroll bars and without following
// links. With no page to show it shows the idle artwork of the main screen instead.
#pragma once

#include <QStackedWidget>

#include "ui/screen.h"
#include "ui/view/screen_binder.h"
#include "ui/view/site_files_view.h"

class QLabel;
class QTextBrowser;

namespace ps {

class IdlePageView : public QStackedWidget {
  public:
    explicit IdlePageView(Screen& screen, QWidget* parent = nullptr);
    ~IdlePageView() override;

    bool showsPage() const;
    QTextBrowser* page() const { return page_; }
    QLabel* picture() const { return picture_; }

  private:
    void refresh();

    Screen& screen_;
    ScreenBinder binder_;
    KioskPage* page_;
    QLabel* picture_;
};

}  // namespace ps
