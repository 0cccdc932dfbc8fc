#include "ui/view/screen_binder.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

#include "ui/view/station_keys.h"

namespace ps {
namespace {

QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

QString CaptionText(const std::string& caption) {
    // The station separates message lines with CR LF; a label breaks on LF alone.
    QString text = QString::fromStdString(caption);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The window system's button and shift codes of the station's mouse events.
int ButtonCode(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 4;
        default:
            return 0;
    }
}

// Watches one widget's pointer events for its control. A touch on the panel arrives as the same
// press and release.
class PointerRouter : public QObject {
  public:
    PointerRouter(QWidget* widget, Screen& screen, std::string name)
        : QObject(widget), widget_(widget), screen_(screen), name_(std::move(name)) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick) {
            return false;
        }
        // A disabled control takes no pointer, as on the window system.
        if (!widget_->isEnabled()) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (type == QEvent::MouseButtonRelease) {
            const bool click =
                mouse->button() == Qt::LeftButton && leftDown_ && widget_->rect().contains(at);
            if (mouse->button() == Qt::LeftButton) leftDown_ = false;
            if (click) screen_.click(name_);
        } else {
            // A double click is a second press, and then the control's double click.
            if (mouse->button() == Qt::LeftButton) leftDown_ = true;
            screen_.mouseDown(name_, ButtonCode(mouse->button()), ShiftState(mouse->modifiers()),
                              at.x() * kTwipsPerPixel, at.y() * kTwipsPerPixel);
            if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton)
                screen_.dblClick(name_);
        }
        // Taken here: a control around this one does not see the press as its own as well.
        event->accept();
        return true;
    }

  private:
    QWidget* widget_;
    Screen& screen_;
    std::string name_;
    bool leftDown_ = false;
};

}  // namespace

void DrawControl(QLabel& label, const Control& c, const Prop* p, const LabelLook& look) {
    auto is = [p](Prop which) { return !p || *p == which; };
    if (is(Prop::Caption)) {
        const QString text = CaptionText(c.caption());
        label.setText(text.isEmpty() ? look.emptyText : text);
    }
    if (is(Prop::Visible)) label.setVisible(c.visible());
    if (is(Prop::Enabled)) label.setEnabled(c.enabled());
    if (look.colours && (is(Prop::ForeColor) || is(Prop::BackColor))) {
        QPalette pal = label.palette();
        pal.setColor(QPalette::WindowText, ToQColor(c.foreColor()));
        pal.setColor(QPalette::Window, ToQColor(c.backColor()));
        label.setPalette(pal);
        label.setAutoFillBackground(true);
    }
}

ScreenBinder::ScreenBinder(Screen& screen) : screen_(screen) {
    subscription_ = screen_.subscribe([this](const Control& c, Prop p) {
        auto it = followers_.find(c.name());
        if (it == followers_.end()) return;
        for (const auto& fn : it->second) fn(c, &p);
    });
}

ScreenBinder::~ScreenBinder() {
    screen_.unsubscribe(subscription_);
}

void ScreenBinder::follow(const std::string& name, Follower fn) {
    fn(screen_[name], nullptr);
    followers_[name].push_back(std::move(fn));
}

void ScreenBinder::followLabel(QLabel* label, const std::string& name, LabelLook look) {
    label->setObjectName(QString::fromStdString(name));
    follow(name, [label, look = std::move(look)](const Control& c, const Prop* p) {
        DrawControl(*label, c, p, look);
    });
}

void ScreenBinder::routePointer(QWidget* widget, const std::string& name) {
    if (widget->objectName().isEmpty()) widget->setObjectName(QString::fromStdString(name));
    new PointerRouter(widget, screen_, name);  // owned by the widget
}

}  // namespace ps
