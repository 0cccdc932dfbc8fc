#include "ui/view/screen_binder.h"

#include <QLabel>
#include <QPalette>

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

}  // namespace ps
