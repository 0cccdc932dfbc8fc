/*
 * Turns the screen's layout rows into Qt widgets and ties each one to its model control through
 * the ScreenBinder. build makes the rows in order, placing each under an earlier row or the root,
 * and then gives every panel a PanelBackground. make chooses the widget class from the row's kind
 * and applies its geometry and font. The follow helpers keep colours, visibility, enablement and
 * place in step with the model. A control name starting with '#' takes no pointer route or place
 * following; as a label it also gets fixed text and fixed colours.
 */
#include "ui/view/layout_builder.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>

#include "ui/screen_design.h"
#include "ui/view/fitting_label.h"
#include "ui/view/idle_page_view.h"
#include "ui/view/site_files_view.h"

namespace ps {
namespace {

// Left, and any value the switch does not list, ends up left-aligned and vertically centred.
Qt::Alignment Alignment(Align a) {
    switch (a) {
        case Align::Center:
            return Qt::AlignCenter;
        case Align::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Align::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// A null Prop matches every property, so a notification that names none refreshes everything its
// binding follows.
bool Is(const Prop* p, Prop which) {
    return !p || *p == which;
}

// A page the station names by its address: a local picture is drawn scaled, a local page as
// HTML without scroll bars or links, anything else as its address.
class PageView : public QStackedWidget {
  public:
    explicit PageView(QWidget* parent)
        : QStackedWidget(parent), page_(new KioskPage(this)), picture_(new QLabel(this)) {
        picture_->setAlignment(Qt::AlignCenter);
        picture_->setWordWrap(true);
        addWidget(page_);
        addWidget(picture_);
    }

    // A picture wins over an HTML page. An address that neither can load is shown as its own text.
    void show(const std::string& address) {
        const QString where = QString::fromStdString(address);
        QString file = where;
        if (where.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            file = QUrl(where).toLocalFile();
        const QPixmap pixmap = PictureFromFile(file);
        if (!pixmap.isNull()) {
            picture_->setScaledContents(true);
            picture_->setPixmap(pixmap);
            setCurrentWidget(picture_);
        } else if (page_->showFile(file, true)) {
            setCurrentWidget(page_);
        } else {
            // An earlier picture may have turned scaling on, so it is turned off again for the
            // address text.
            picture_->setScaledContents(false);
            picture_->setText(where);
            setCurrentWidget(picture_);
        }
    }

  private:
    KioskPage* page_;
    QLabel* picture_;
};

// A panel draws its background only while it has something to show: a picture, or a row inside
// it that is shown. An empty panel is no white box in the middle of the screen.
class PanelBackground : public QObject {
  public:
    // The filter is a child of the panel, so Qt deletes it together with the panel.
    PanelBackground(QLabel* panel, bool opaque) : QObject(panel), panel_(panel), opaque_(opaque) {}

    void watch(QWidget* child) { child->installEventFilter(this); }
    // A panel has something to show when it holds a pixmap, or when a direct child is not hidden
    // and overlaps the panel's rect. For example, a child moved to x 20000 lies outside the rect
    // and counts for nothing.
    void refresh() {
        bool shows = !panel_->pixmap().isNull();
        for (const QWidget* child : panel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            shows = shows || (!child->isHidden() && panel_->rect().intersects(child->geometry()));
        }
        // The background fills only on an opaque row. Nothing is done while the fill already
        // matches, which saves a repaint on every child event.
        if (panel_->autoFillBackground() == (opaque_ && shows)) return;
        panel_->setAutoFillBackground(opaque_ && shows);
        panel_->update();
    }

  protected:
    // Only showing, hiding, moving or resizing a watched child can change the answer. Returning
    // false lets the child go on to handle the event as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::Move:
            case QEvent::Resize:
                refresh();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    QLabel* panel_;
    bool opaque_;
};

}  // namespace

// A size of zero or less keeps the font's default size. The family name is read as Latin-1.
QFont ScreenFont(int pixelSize, bool bold) {
    QFont f(QString::fromLatin1(kScreenFontFamily.data(), kScreenFontFamily.size()));
    if (pixelSize > 0) f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Only red, green and blue carry over; the colour is always fully opaque.
QColor ToColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

void LayoutBuilder::build(std::span<const ScreenRow> rows) {
    for (const auto& r : rows) {
        // Rows must come parent first: a parent that is named but not made yet, or never made,
        // falls back to the root.
        QWidget* parent = r.parent.empty() ? root_ : widget(r.parent);
        if (!parent) parent = root_;
        QWidget* w = make(r, parent);
        w->setObjectName(QString::fromUtf8(r.control.data(), static_cast<int>(r.control.size())));
        if (r.pointer && r.control.front() != '#') {
            // Pointer input goes to pointerTo when the row names one, else to the row's own
            // control.
            const std::string_view to = r.pointerTo.empty() ? r.control : r.pointerTo;
            binder_.routePointer(w, std::string(to));
        }
        if (r.control.front() != '#') followPlace(w, r);
        widgets_.emplace(std::string(r.control), w);
    }
    // The panels, once the rows inside them are made: each follows what it has to show.
    for (const auto& r : rows) {
        if (r.kind != WidgetKind::Panel) continue;
        auto* panel = qobject_cast<QLabel*>(widget(r.control));
        if (!panel) continue;
        // The watcher sees only the children that exist at this point; widgets added to the panel
        // later are not watched.
        auto* background = new PanelBackground(panel, r.opaque);
        for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            background->watch(child);
        // A change of the panel's own picture or back colour also reruns the check.
        binder_.follow(std::string(r.control), [background](const Control&, const Prop* p) {
            if (Is(p, Prop::Picture) || Is(p, Prop::BackColor)) background->refresh();
        });
    }
}

QWidget* LayoutBuilder::widget(std::string_view control) const {
    auto it = widgets_.find(control);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* LayoutBuilder::make(const ScreenRow& r, QWidget* parent) {
    QWidget* w = nullptr;
    switch (r.kind) {
        case WidgetKind::Label:
        case WidgetKind::Key:
        case WidgetKind::Lamp:
            w = makeLabel(r, parent);
            break;
        case WidgetKind::Button:
            w = makeButton(r, parent);
            break;
        case WidgetKind::Panel:
        case WidgetKind::Picture:
            w = makePicture(r, parent);
            break;
        case WidgetKind::List:
            w = makeList(r, parent);
            break;
        case WidgetKind::Combo:
            w = makeCombo(r, parent);
            break;
        case WidgetKind::Page:
            w = makePage(r, parent);
            break;
    }
    w->setGeometry(r.x, r.y, r.w, r.h);
    // Geometry is taken in pixels just as the row gives it. A font of zero or less leaves the font
    // the widget inherits.
    if (r.font > 0) w->setFont(ScreenFont(r.font, r.bold));
    return w;
}

QWidget* LayoutBuilder::makeLabel(const ScreenRow& r, QWidget* parent) {
    // A one-line text the station writes keeps to its box; the designer's own texts fit theirs.
    const bool written = r.kind == WidgetKind::Label && !r.wrap && r.control.front() != '#';
    // Only a FittingLabel cuts a long caption short. Wrapping labels, keys, lamps and '#' rows are
    // plain QLabels.
    QLabel* l = written ? new FittingLabel(parent) : new QLabel(parent);
    l->setAlignment(Alignment(r.align));
    l->setWordWrap(r.wrap);
    // Keys get a two-pixel box frame. Plain labels get a four-pixel margin, which FittingLabel
    // subtracts on both sides when it measures its room.
    if (r.kind == WidgetKind::Key) {
        l->setFrameShape(QFrame::Box);
        l->setLineWidth(2);
    } else if (r.kind == WidgetKind::Label) {
        l->setMargin(4);
    }
    followColours(l, r);
    // Designer rows keep their row text for good and are not bound to the model.
    if (r.control.front() == '#') {
        l->setText(QString::fromUtf8(r.text.data(), static_cast<int>(r.text.size())));
        return l;
    }
    binder_.followLabel(
        l, std::string(r.control),
        LabelLook{false, QString::fromUtf8(r.text.data(), static_cast<int>(r.text.size()))});
    return l;
}

QWidget* LayoutBuilder::makeButton(const ScreenRow& r, QWidget* parent) {
    auto* b =
        new QPushButton(QString::fromUtf8(r.text.data(), static_cast<int>(r.text.size())), parent);
    // NoFocus keeps a click from taking the keyboard away from the window.
    b->setFocusPolicy(Qt::NoFocus);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, ToColor(r.fore));
    pal.setColor(QPalette::Button, ToColor(r.back));
    b->setPalette(pal);
    // Only visibility and enablement follow the model; the caption and colours stay as the row
    // gives them.
    followShown(b, std::string(r.control));
    return b;
}

QWidget* LayoutBuilder::makePicture(const ScreenRow& r, QWidget* parent) {
    // A label: it shows the control's picture and carries the rows inside it. A picture alone
    // takes no touch (what lies under it does) and, with no picture loaded, shows nothing.
    auto* l = new QLabel(parent);
    l->setScaledContents(true);
    followColours(l, r);
    const std::string name(r.control);
    followShown(l, name);
    const bool alone = r.kind == WidgetKind::Picture;
    // A picture row that takes the pointer keeps its mouse events, and panels always do.
    if (alone && !r.pointer) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    binder_.follow(name, [l, alone](const Control& c, const Prop* p) {
        if (!Is(p, Prop::Picture)) return;
        const QPixmap pixmap = PictureFromFile(QString::fromStdString(c.picture()));
        l->setPixmap(pixmap);
        // A lone picture fills its background only while a pixmap is loaded; for panels the fill
        // is left to PanelBackground.
        if (alone) l->setAutoFillBackground(!pixmap.isNull());
    });
    return l;
}

QWidget* LayoutBuilder::makeList(const ScreenRow& r, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setFocusPolicy(Qt::NoFocus);
    binder_.follow(std::string(r.control), [list](const Control& c, const Prop* p) {
        if (Is(p, Prop::Visible)) list->setVisible(c.visible());
        if (Is(p, Prop::Items)) {
            // Lines are only ever added at the end or all cleared: add the new tail only.
            const auto& items = c.items();
            if (static_cast<size_t>(list->count()) > items.size()) list->clear();
            for (size_t i = static_cast<size_t>(list->count()); i < items.size(); ++i) {
                list->addItem(QString::fromStdString(items[i]));
            }
        }
        if (Is(p, Prop::ListIndex) || Is(p, Prop::Items)) {
            const int index = c.listIndex();
            // An index of -1, or one past the end of the list, leaves the current row as it is.
            if (index >= 0 && index < list->count()) {
                list->setCurrentRow(index);
                list->scrollToItem(list->item(index));
            }
        }
    });
    return list;
}

QWidget* LayoutBuilder::makeCombo(const ScreenRow& r, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setFocusPolicy(Qt::NoFocus);
    const std::string name(r.control);
    binder_.follow(name, [combo](const Control& c, const Prop* p) {
        const QSignalBlocker quiet(combo);  // the model is drawn, not told back
        if (Is(p, Prop::Visible)) combo->setVisible(c.visible());
        if (Is(p, Prop::Items)) {
            // Unlike the list, the combo's entries are rebuilt in full on every change of items.
            combo->clear();
            for (const auto& item : c.items()) combo->addItem(QString::fromStdString(item));
        }
        // The index is applied after the items, so a reloaded combo keeps the model's choice; an
        // index of -1 leaves nothing selected.
        if (Is(p, Prop::ListIndex) || Is(p, Prop::Items)) combo->setCurrentIndex(c.listIndex());
    });
    // The operator picks an entry: the selection goes to the model, whose click handler
    // applies it.
    Screen& screen = binder_.screen();
    // activated fires only when the operator picks an entry, never for the blocked changes made
    // above. The screen is captured by reference, so it must outlive the combo.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [&screen, name](int index) { screen[name].setListIndex(index); });
    return combo;
}

QWidget* LayoutBuilder::makePage(const ScreenRow& r, QWidget* parent) {
    const std::string name(r.control);
    // The idle view binds itself and gets no followShown, so the visibility of this widget does
    // not follow the model.
    if (name == "WebBrowser1") {
        // The main screen's idle page, or the idle artwork while there is none.
        return new IdlePageView(binder_.screen(), parent);
    }
    auto* page = new PageView(parent);
    followShown(page, name);
    binder_.follow(name, [page](const Control& c, const Prop* p) {
        if (Is(p, Prop::Picture) || Is(p, Prop::Caption))
            page->show(c.picture().empty() ? c.caption() : c.picture());
    });
    return page;
}

void LayoutBuilder::followColours(QWidget* w, const ScreenRow& r) {
    // The row's colours, unless the screen's design gives the control its own; then whatever
    // the station sets.
    const ControlDesign* d = FindControlDesign(r.control);
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ToColor(d && d->hasForeColor ? d->foreColor : r.fore));
    pal.setColor(QPalette::Window, ToColor(d && d->hasBackColor ? d->backColor : r.back));
    w->setPalette(pal);
    // Fill is on for an opaque row, and also for a design back colour, so that colour is actually
    // painted.
    w->setAutoFillBackground(r.opaque || (d && d->hasBackColor));
    if (r.control.front() == '#') return;
    binder_.follow(std::string(r.control), [w](const Control& c, const Prop* p) {
        // Only a change that names one colour is applied. A full refresh with no Prop leaves the
        // design colours in place, so model colours appear only once the station sets them.
        if (!p) return;
        if (*p == Prop::ForeColor) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::WindowText, ToColor(c.foreColor()));
            w->setPalette(pal);
        } else if (*p == Prop::BackColor) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, ToColor(c.backColor()));
            w->setPalette(pal);
            // Setting a back colour turns the fill on for good, even on a row that started
            // transparent.
            w->setAutoFillBackground(true);
        }
    });
}

void LayoutBuilder::followShown(QWidget* w, const std::string& name) {
    binder_.follow(name, [w](const Control& c, const Prop* p) {
        // Visibility and enablement are set separately, and each only for its own property or a
        // full refresh.
        if (Is(p, Prop::Visible)) w->setVisible(c.visible());
        if (Is(p, Prop::Enabled)) w->setEnabled(c.enabled());
    });
}

void LayoutBuilder::followPlace(QWidget* w, const ScreenRow& r) {
    const QRect design(r.x, r.y, r.w, r.h);
    const int maxSide = r.maxSide;
    switch (r.placing) {
        case Placing::Fixed:
            return;
        case Placing::ModelPixels:
            // The station moves the control by its top and left (a page off the screen at
            // 20000); zero keeps the design place.
            binder_.follow(std::string(r.control), [w, design](const Control& c, const Prop* p) {
                if (p && *p != Prop::Top && *p != Prop::Left) return;
                // Each coordinate is checked on its own: left 0 with top 300 puts the widget at
                // the design x and at y 300. Because of this a real position of 0 cannot be set
                // from the model.
                w->move(c.left() ? c.left() : design.x(), c.top() ? c.top() : design.y());
            });
            return;
        case Placing::ModelTwips:
            binder_.follow(
                std::string(r.control), [w, design, maxSide](const Control& c, const Prop* p) {
                    if (!(Is(p, Prop::Left) || Is(p, Prop::Top) || Is(p, Prop::Width) ||
                          Is(p, Prop::Height))) {
                        return;
                    }
                    // A control with no size in the model yet keeps its whole design rectangle,
                    // place included.
                    if (c.width() <= 0 || c.height() <= 0) {
                        w->setGeometry(design);
                        return;
                    }
                    // With maxSide 200, a width of 300 times kTwipsPerPixel becomes 200 pixels.
                    // Without maxSide, the limit is the larger model size in twips, which for any
                    // kTwipsPerPixel of one or more never cuts the converted size, so only the
                    // lower bound of 1 has any effect.
                    const int limit = maxSide > 0 ? maxSide : std::max(c.width(), c.height());
                    // Left and top are divided as well, and integer division rounds each result
                    // toward zero.
                    w->setGeometry(c.left() / kTwipsPerPixel, c.top() / kTwipsPerPixel,
                                   std::clamp(c.width() / kTwipsPerPixel, 1, limit),
                                   std::clamp(c.height() / kTwipsPerPixel, 1, limit));
                });
            return;
    }
}

}  // namespace ps
