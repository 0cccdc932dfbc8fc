/*
 * Lays out a fixed grid of labels, one for each entry of kFields, and keeps each in step with the
 * model control of the same name through a ScreenBinding, which draws it at once and again on each
 * change. Each label's object name is its control name, which is how labelFor finds it.
 */
#include "ui/view/payment_area_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QString>

namespace ps {

namespace {

// What this view draws, where (row, column, columns spanned) and how large.
struct Field {
    const char* control;
    int row;
    int column;
    int span;
    int pointSize;
    bool bold;
};

// Grid row, first column and column span for each label; the widest entries span four columns.
constexpr Field kFields[] = {
    {"Lab_Message", 0, 0, 4, 28, true},    // two text lines high
    {"Label75", 1, 0, 1, 20, false},       // what to type
    {"Lab_InPut", 1, 1, 2, 28, true},      // the code
    {"Lab_OBO_Input", 1, 3, 1, 28, true},  // the space number
    {"Lab_Mode", 2, 0, 1, 18, false},     {"Lab_ID", 2, 1, 3, 18, false},
    {"Label1", 3, 0, 1, 20, false},       {"Lab_NeedPay", 3, 1, 1, 32, true},
    {"Lab_NeedPay2", 3, 2, 1, 20, false}, {"Label9", 3, 3, 1, 20, false},
    {"Lab_Pay", 4, 1, 1, 24, true},       {"Label33", 4, 2, 1, 20, false},
    {"Lab_Discount", 5, 0, 1, 18, false}, {"Label74", 5, 1, 1, 18, false},
    {"Lab_Rebate", 5, 2, 2, 18, false},
};

QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

}  // namespace

PaymentAreaView::PaymentAreaView(Screen& screen, QWidget* parent)
    : QWidget(parent), binding_(screen) {
    auto* grid = new QGridLayout(this);
    for (const auto& f : kFields) {
        auto* label = new QLabel(this);
        label->setObjectName(f.control);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPointSize(f.pointSize);
        font.setBold(f.bold);
        label->setFont(font);
        if (std::string_view(f.control) == "Lab_Message") {
            // Two line spacings of its font keep room for a two-line message even when the text is
            // short or empty.
            label->setMinimumHeight(QFontMetrics(font).lineSpacing() * 2);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        grid->addWidget(label, f.row, f.column, 1, f.span);
        binding_.bind(f.control, [label](const Control& c) {
            // The station writes lines joined by CR LF; the label breaks on LF.
            label->setText(QString::fromStdString(c.caption()).remove('\r'));
            label->setVisible(c.visible());
            // Only the text colour follows the model; the back colour is not taken.
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, ToQColor(c.foreColor()));
            label->setPalette(p);
        });
    }
}

// binding_ is destroyed, and unsubscribes, before the QWidget base deletes the child labels, so no
// update reaches a deleted label.
PaymentAreaView::~PaymentAreaView() = default;

QLabel* PaymentAreaView::labelFor(const std::string& control) const {
    return findChild<QLabel*>(QString::fromStdString(control));
}

}  // namespace ps
