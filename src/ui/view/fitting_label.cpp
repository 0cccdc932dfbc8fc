/*
 * Draws a QLabel caption on one line: shownText turns each newline into two spaces and cuts the
 * text at the right with an ellipsis once it is wider than the contents box less a margin on each
 * side. paintEvent keeps the tooltip in step with that cut, and leaves drawing to QLabel whenever
 * the caption fits and has no newline.
 */
#include "ui/view/fitting_label.h"

#include <QPainter>
#include <QStyle>

namespace ps {
namespace {

QString OneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1String("  "));
    return text;
}

}  // namespace

QString FittingLabel::shownText() const {
    const QString whole = OneLine(text());
    const int room = contentsRect().width() - 2 * margin();
    if (fontMetrics().horizontalAdvance(whole) <= room) return whole;
    return fontMetrics().elidedText(whole, Qt::ElideRight, room);
}

void FittingLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    const bool whole = shown == OneLine(text());
    // The tooltip holds the whole caption only while the box shows part of it.
    const QString tip = whole ? QString() : text();
    if (toolTip() != tip) setToolTip(tip);
    // A caption that fits but has a newline is still drawn here, because QLabel itself would break
    // it over several lines.
    if (whole && !text().contains(QLatin1Char('\n'))) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, box, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
}

}  // namespace ps
