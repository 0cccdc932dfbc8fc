/*
 * Paints the station's main screen straight from the screen model and turns mouse input on it back
 * into the model's events. Painting works in design pixels (twips divided by kTwipsPerPixel),
 * scaled to the widget's real size. DrawOrder puts pictures, images, frames and browsers before
 * every other control so they lie underneath, and controlAt walks that same list backwards to find
 * the control under the pointer. The view is subscribed for its whole life and repaints everything
 * on any change; presses go to the model's mouse-down, and left-button releases go to its click or
 * open a combo box's list.
 */
#include "ui/view/main_screen_view.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <string>
#include <vector>

#include "ui/main_screen_design.h"
#include "ui/screen.h"

namespace ps {
namespace {

// Integer division drops any part of a pixel; for example 3000 twips at 15 per pixel gives 200 px.
constexpr int kWidthPx = kMainScreenWidthTwips / kTwipsPerPixel;
constexpr int kHeightPx = kMainScreenHeightTwips / kTwipsPerPixel;

// Screens of their own, drawn by their own views; the model's bookkeeping controls.
bool IsOwnWindow(const std::string& name) {
    return name == "frmMain" || name == "frm_Touch" || name == "frmIni";
}

bool StartsWith(const std::string& s, std::string_view prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test; an empty
    // prefix always matches.
    return s.rfind(prefix, 0) == 0;
}

// Pictures, frames and pages lie under the texts.
bool IsBackground(const std::string& name) {
    return StartsWith(name, "Picture") || StartsWith(name, "Image") || StartsWith(name, "Frame") ||
           StartsWith(name, "WebBrowser");
}

QColor ToColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// All four edges are truncated the same way, so a control narrower than one pixel gets width 0,
// which paintEvent then widens to fit its text.
QRect RectOf(const Control& c) {
    return QRect(c.left() / kTwipsPerPixel, c.top() / kTwipsPerPixel, c.width() / kTwipsPerPixel,
                 c.height() / kTwipsPerPixel);
}

// The controls to draw, pictures first, each group in name order.
std::vector<const Control*> DrawOrder(const Screen& screen) {
    // Controls the model cannot find, hidden ones and the three own-window names are left out; the
    // rest keep the order of screen.names() within each group.
    std::vector<const Control*> back, front;
    for (const auto& name : screen.names()) {
        const Control* c = screen.find(name);
        if (!c || !c->visible() || IsOwnWindow(name)) continue;
        (IsBackground(name) ? back : front).push_back(c);
    }
    // Appending the front group after the background group is what puts the texts on top when they
    // are painted in this order.
    back.insert(back.end(), front.begin(), front.end());
    return back;
}

void DrawPicture(QPainter& p, const QRect& r, const std::string& file) {
    // Nothing is drawn for an empty file name or rectangle, or when the file does not load as a
    // picture; otherwise the pixmap is stretched to fill r.
    if (file.empty() || r.isEmpty()) return;
    QPixmap pix(QString::fromStdString(file));
    if (!pix.isNull()) p.drawPixmap(r, pix);
}

QString Text(const std::string& utf8) {
    // Lines of a caption are joined with CR LF.
    return QString::fromStdString(utf8).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

MainScreenView::MainScreenView(Screen& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
    // The object name matches the model's form control, whose back colour and picture paintEvent
    // uses.
    setObjectName(QStringLiteral("frmMain"));
    resize(kWidthPx, kHeightPx);
    setFont(stationFont(24));
    // A change to any property of any control repaints the whole view; update() only schedules a
    // paint, so a burst of changes is drawn once.
    subscription_ = screen_.subscribe([this](const Control&, Prop) { update(); });
}

MainScreenView::~MainScreenView() {
    // Unsubscribing here stops the model from calling update() on a destroyed view.
    screen_.unsubscribe(subscription_);
}

QFont MainScreenView::stationFont(int pixelSize) {
    QFont f;
    f.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK TC"),
                   QStringLiteral("AR PL UMing TW")});
    // Sizes below 8 px are raised to 8, so a very short control or a caption with many lines still
    // gets a readable font.
    f.setPixelSize(std::max(8, pixelSize));
    return f;
}

bool MainScreenView::saveScreenshot(const QString& path) {
    // grab() renders the widget at its current size; save() picks the format from the extension
    // and returns false when writing fails.
    return grab().save(path);
}

void MainScreenView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Everything below is drawn in design pixels; for example, a window 720 px wide with kWidthPx
    // 1440 scales by 0.5.
    p.scale(double(width()) / kWidthPx, double(height()) / kHeightPx);
    const Control* form = screen_.find("frmMain");
    // Without a frmMain control the screen is plain white and has no background picture.
    p.fillRect(QRect(0, 0, kWidthPx, kHeightPx),
               form ? ToColor(form->backColor()) : QColor(Qt::white));
    if (form) DrawPicture(p, QRect(0, 0, kWidthPx, kHeightPx), form->picture());

    for (const Control* c : DrawOrder(screen_)) {
        QRect r = RectOf(*c);
        const std::string& name = c->name();
        if (IsBackground(name)) {
            DrawPicture(p, r, c->picture());
            continue;
        }
        // Lines of a caption share the control's height.
        const int lines =
            1 + static_cast<int>(std::count(c->caption().begin(), c->caption().end(), '\n'));
        // The font is three fifths of the control's height, shared among its lines: a 60 px
        // control with a two-line caption gives 60*3/5/2 = 18 px. A control with no height uses 24
        // px and then takes its height from that font.
        const QFont font = stationFont(r.height() > 0 ? r.height() * 3 / 5 / lines : 24);
        p.setFont(font);
        // A zero-width control is widened to its caption's width plus 4 px, so its text still
        // shows when the model gives it no width.
        if (r.width() <= 0)
            r.setWidth(QFontMetrics(font).horizontalAdvance(Text(c->caption())) + 4);
        if (r.height() <= 0) r.setHeight(QFontMetrics(font).height() + 4);
        // A coloured label (a status lamp) shows its colour; the others lie on the screen.
        if (!(c->backColor() == Rgb{255, 255, 255})) p.fillRect(r, ToColor(c->backColor()));
        p.setPen(ToColor(c->foreColor()));
        // A list box draws its border and then its newest items, only as many lines as fit, taken
        // from the end. With 10 items, a 100 px box and 20 px lines, fit is 5 and items 5 to 9 are
        // drawn; at least one line is always drawn.
        if (StartsWith(name, "List")) {
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setFont(stationFont(16));
            const int lineHeight = QFontMetrics(p.font()).height();
            const auto& items = c->items();
            const size_t fit = static_cast<size_t>(std::max(1, r.height() / lineHeight));
            const size_t first = items.size() > fit ? items.size() - fit : 0;
            for (size_t i = first; i < items.size(); ++i) {
                p.drawText(QRect(r.left() + 4, r.top() + int(i - first) * lineHeight, r.width() - 8,
                                 lineHeight),
                           Qt::AlignLeft | Qt::AlignVCenter, Text(items[i]));
            }
        } else if (StartsWith(name, "Combo")) {
            // A combo box shows only its chosen item; a list index outside the items, such as -1,
            // leaves the text empty. The right 22 px hold the drop-down arrow.
            p.drawRect(r.adjusted(0, 0, -1, -1));
            const int i = c->listIndex();
            const QString text =
                i >= 0 && i < int(c->items().size()) ? Text(c->items()[size_t(i)]) : QString();
            p.drawText(r.adjusted(6, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
            p.drawText(r.adjusted(r.width() - 22, 0, 0, 0), Qt::AlignCenter, QStringLiteral("▼"));
        } else {
            // Any other control draws its picture, if it has one, under its word-wrapped caption.
            DrawPicture(p, r, c->picture());
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, Text(c->caption()));
        }
    }
}

QPointF MainScreenView::toTwips(const QPoint& pos) const {
    // Scales a widget position back to model twips using the widget's actual size, so hit testing
    // follows any resizing; max(1, …) avoids dividing by zero before the widget has a size.
    return QPointF(pos.x() * double(kMainScreenWidthTwips) / std::max(1, width()),
                   pos.y() * double(kMainScreenHeightTwips) / std::max(1, height()));
}

const Control* MainScreenView::controlAt(const QPoint& pos) const {
    const QPointF t = toTwips(pos);
    const auto order = DrawOrder(screen_);
    // The control drawn last lies on top.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Control* c = *it;
        // The test uses the model's twip rectangle, half-open at the right and bottom edges, not
        // the widened rectangle paintEvent may have drawn.
        if (t.x() >= c->left() && t.x() < c->left() + c->width() && t.y() >= c->top() &&
            t.y() < c->top() + c->height()) {
            return c;
        }
    }
    return nullptr;
}

void MainScreenView::mousePressEvent(QMouseEvent* event) {
    const Control* c = controlAt(event->position().toPoint());
    if (!c) return;
    // Left, right and middle send 1, 2 and 4; any other button sends 0.
    int button = 0;
    if (event->button() == Qt::LeftButton) button = 1;
    if (event->button() == Qt::RightButton) button = 2;
    if (event->button() == Qt::MiddleButton) button = 4;
    // Shift, Ctrl and Alt add bits 1, 2 and 4, so Shift+Alt sends 5.
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= 1;
    if (event->modifiers() & Qt::ControlModifier) shift |= 2;
    if (event->modifiers() & Qt::AltModifier) shift |= 4;
    const QPointF t = toTwips(event->position().toPoint());
    // The name is copied before the model is called, so the call does not read it through c.
    const std::string name = c->name();
    // The position is in twips from the control's top-left corner: a press at twip (3000, 1500) on
    // a control at left 2400, top 1200 sends (600, 300).
    screen_.mouseDown(name, button, shift, int(t.x()) - c->left(), int(t.y()) - c->top());
}

void MainScreenView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release clicks a control or opens its list.
    if (event->button() != Qt::LeftButton) return;
    const Control* c = controlAt(event->position().toPoint());
    if (!c) return;
    const std::string name = c->name();
    // A combo box with items opens its list instead of being clicked; a combo box without items
    // gets an ordinary click.
    if (StartsWith(name, "Combo") && !c->items().empty()) {
        // The operator picks a lot from the drop-down list.
        QMenu menu(this);
        // The items are copied, so the menu's entries stay fixed while menu.exec() runs its own
        // event loop.
        const auto items = c->items();
        for (size_t i = 0; i < items.size(); ++i) menu.addAction(Text(items[i]))->setData(int(i));
        // exec() blocks until the operator chooses or dismisses; dismissing returns null and
        // leaves the index as it was. Each action carries its item's index as data.
        if (QAction* chosen = menu.exec(event->globalPosition().toPoint())) {
            screen_[name].setListIndex(chosen->data().toInt());
        }
        return;
    }
    screen_.click(name);
}

}  // namespace ps
