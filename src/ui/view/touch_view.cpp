#include "ui/view/touch_view.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace ps {
namespace {

constexpr const char* kFontFamily = "WenQuanYi Micro Hei";
constexpr const char* kPrefix = "frm_Touch.";

QFont Font(int pixelSize, bool bold = false) {
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

std::string Name(const std::string& control) {
    return kPrefix + control;
}

// The keypad in rows of three: 1 to 9, then delete, 0 and confirm.
struct KeyCell {
    const char* control;
    int row, column;
};
constexpr KeyCell kKeys[] = {
    {"Label77", 0, 0}, {"Label76", 0, 1}, {"Label75", 0, 2}, {"Label74", 1, 0},
    {"Label73", 1, 1}, {"Label72", 1, 2}, {"Label71", 2, 0}, {"Label70", 2, 1},
    {"Label69", 2, 2}, {"Label67", 3, 0}, {"Label68", 3, 1}, {"Label65", 3, 2},
};

}  // namespace

TouchView::TouchView(Screen& screen, QWidget* parent) : QWidget(parent), binder_(screen) {
    setObjectName(QStringLiteral("frm_Touch"));
    setWindowFlag(Qt::Window);
    setFont(Font(18));
    setFixedSize(kDesignWidth, kDesignHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xF8));
    setPalette(pal);

    // The screen itself: shown, hidden and placed by the station (twips).
    binder_.follow("frm_Touch", [this](const Control& c, const Prop* p) {
        auto is = [p](Prop which) { return !p || *p == which; };
        if (is(Prop::Left) || is(Prop::Top))
            move(c.left() / kTwipsPerPixel, c.top() / kTwipsPerPixel);
        if (is(Prop::Visible)) setVisible(c.visible());
        // Untitled by design; the window system still gets a name for it.
        if (is(Prop::Caption))
            setWindowTitle(c.caption().empty() ? QString::fromUtf8("觸控鍵盤")
                                               : QString::fromStdString(c.caption()));
    });

    // The code-entry artwork first: the advert video plays inside it, below the rest.
    auto* art = new QLabel(this);
    art->setGeometry(8, 120, 496, 232);
    art->setScaledContents(true);
    binder_.followLabel(art, Name("Picture3"), LabelLook{false, {}});
    binder_.follow(Name("Picture3"), [art](const Control& c, const Prop* p) {
        if (!p || *p == Prop::Picture) art->setPixmap(QPixmap(QString::fromStdString(c.picture())));
    });
    followPlace(art, Name("Picture3"));

    auto* web = label(this, Name("WebBrowser1"), QRect(0, 0, 512, 360), 14);
    web->setAlignment(Qt::AlignCenter);
    followPlace(web, Name("WebBrowser1"));

    auto* title = label(this, Name("Lab_Title"), QRect(8, 4, 496, 24), 16);
    title->setAlignment(Qt::AlignCenter);
    auto* msg = label(this, Name("Lab_Msg"), QRect(8, 28, 400, 84), 22);
    msg->setAlignment(Qt::AlignCenter);
    msg->setWordWrap(true);
    binder_.routePointer(msg, Name("Lab_Msg"));
    auto* mode = key(this, Name("Label1"), QRect(412, 40, 92, 60));
    mode->setWordWrap(true);

    QWidget* pad = panel(Name("Picture12"), QRect(8, 120, 496, 232));
    for (const auto& k : kKeys) {
        key(pad, Name(k.control), QRect(8 + k.column * 162, 4 + k.row * 57, 154, 52));
    }

    // The card choice.
    QWidget* choice = panel(Name("Picture1"), QRect(8, 120, 496, 232));
    label(choice, Name("Label_StartIPassMsg"), QRect(8, 4, 480, 32), 20)
        ->setAlignment(Qt::AlignCenter);
    label(choice, Name("Label79"), QRect(8, 36, 480, 28), 16)->setAlignment(Qt::AlignCenter);
    button(choice, Name("Command1"), QString::fromUtf8("一卡通"), QRect(8, 72, 154, 90));
    button(choice, Name("Command5"), QString::fromUtf8("悠遊卡"), QRect(170, 72, 154, 90));
    button(choice, Name("Command_CCC"), QString::fromUtf8("信用卡"), QRect(332, 72, 154, 90));
    button(choice, Name("Command3"), QString::fromUtf8("使用現金"), QRect(170, 172, 154, 52));
    label(choice, Name("Image3"), QRect(8, 172, 154, 52), 14);

    // The card payment under way.
    QWidget* payment = panel(Name("Picture2"), QRect(8, 8, 496, 344));
    const char* const rows[][2] = {
        {"Label3", "Label8"}, {"Label5", "Label9"}, {"Label6", "Label10"}, {"Label7", "Label11"}};
    int y = 110;
    for (const auto& r : rows) {
        label(payment, Name(r[0]), QRect(16, y, 150, 44), 22);
        label(payment, Name(r[1]), QRect(176, y, 304, 44), 26)->setFont(Font(26, true));
        y += 48;
    }
    label(payment, Name("Image1"), QRect(16, 8, 150, 90), 14);
    label(payment, Name("Image2"), QRect(176, 8, 150, 90), 14);
    button(payment, Name("Command4"), QString::fromUtf8("取消"), QRect(336, 8, 144, 90));

    // The credit-card payment.
    QWidget* credit = panel(Name("Picture_CCC"), QRect(8, 120, 496, 232));
    label(credit, Name("Label_CCC"), QRect(8, 8, 480, 120), 22)->setAlignment(Qt::AlignCenter);
    button(credit, Name("Command2"), QString::fromUtf8("取消"), QRect(170, 160, 154, 60));

    for (const char* picture : {"Picture5", "Picture6"}) {
        auto* box = panel(Name(picture), QRect(0, 0, 1, 1));
        box->lower();
    }
    // The message line's text colour: the housekeeping makes it blink every second.
    binder_.follow(Name("Lab_Msg"), [msg](const Control& c, const Prop* p) {
        if (p && *p != Prop::ForeColor) return;
        QPalette pal = msg->palette();
        pal.setColor(QPalette::WindowText,
                     QColor(c.foreColor().r, c.foreColor().g, c.foreColor().b));
        msg->setPalette(pal);
    });
    move(7680 / kTwipsPerPixel, 5401 / kTwipsPerPixel);
}

QLabel* TouchView::label(QWidget* parent, const std::string& control, QRect at, int pixelSize) {
    auto* l = new QLabel(parent);
    l->setGeometry(at);
    l->setFont(Font(pixelSize));
    binder_.followLabel(l, control, LabelLook{false, {}});
    return l;
}

QLabel* TouchView::key(QWidget* parent, const std::string& control, QRect at) {
    auto* l = label(parent, control, at, 28);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Box);
    binder_.routePointer(l, control);
    return l;
}

QPushButton* TouchView::button(QWidget* parent, const std::string& control, const QString& text,
                               QRect at) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(at);
    b->setFont(Font(22, true));
    b->setFocusPolicy(Qt::NoFocus);
    b->setObjectName(QString::fromStdString(control));
    binder_.follow(control, [b](const Control& c, const Prop* p) {
        if (!p || *p == Prop::Visible) b->setVisible(c.visible());
        if (!p || *p == Prop::Enabled) b->setEnabled(c.enabled());
    });
    binder_.routePointer(b, control);
    return b;
}

QWidget* TouchView::panel(const std::string& control, QRect at) {
    auto* f = new QFrame(this);
    f->setObjectName(QString::fromStdString(control));
    f->setGeometry(at);
    f->setAutoFillBackground(true);
    binder_.follow(control, [f](const Control& c, const Prop* p) {
        if (!p || *p == Prop::Visible) f->setVisible(c.visible());
    });
    followPlace(f, control);
    return f;
}

void TouchView::followPlace(QWidget* widget, const std::string& control) {
    // The station moves a panel by its top and left (the page off-screen at 20000); zero keeps
    // the design place.
    const QPoint design = widget->pos();
    binder_.follow(control, [widget, design](const Control& c, const Prop* p) {
        if (p && *p != Prop::Top && *p != Prop::Left) return;
        const int x = c.left() ? c.left() : design.x();
        const int y = c.top() ? c.top() : design.y();
        widget->move(x, y);
    });
}

}  // namespace ps
