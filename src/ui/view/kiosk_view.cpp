#include "ui/view/kiosk_view.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "ui/view/idle_page_view.h"

namespace ps {
namespace {

// A Traditional Chinese face that every kiosk image carries.
constexpr const char* kFontFamily = "WenQuanYi Micro Hei";

// The names beside the payment values; the values are the station's state labels.
struct PaymentRow {
    const char* title;
    const char* control;
    const char* emptyTitleControl;  // a control whose caption replaces the title, when set
};
constexpr std::array<PaymentRow, 6> kPaymentRows = {{
    {"停車費用", "Lab_NeedPay2", nullptr},
    {"已付金額", "Lab_Pay", nullptr},
    {"尚需支付", "Lab_NeedPay", nullptr},
    {"繳費代碼", "Lab_InPut", "Label75"},
    {"票卡編號", "Lab_ID", nullptr},
    {"收費方式", "Lab_Mode", nullptr},
}};

constexpr std::array<const char*, 3> kCoinCounters = {"Label60", "Label61", "Label62"};

QFont Font(int pixelSize, bool bold = false) {
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QLabel* StaticLabel(const QString& text, int pixelSize) {
    auto* l = new QLabel(text);
    l->setFont(Font(pixelSize));
    l->setMargin(6);
    return l;
}

}  // namespace

KioskView::KioskView(Screen& screen, QWidget* parent) : QWidget(parent), binder_(screen) {
    setObjectName(QStringLiteral("frmMain"));
    setFont(Font(24));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE6, 0xEC, 0xF2));
    setPalette(pal);

    binder_.follow("frmMain", [this](const Control& c, const Prop* p) {
        if (!p || *p == Prop::Caption) setWindowTitle(QString::fromStdString(c.caption()));
    });

    auto* message = valueLabel("Lab_Message", 44);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setMinimumHeight(170);
    message->setFont(Font(44, true));
    binder_.routePointer(message, "Lab_Message");

    auto* middle = new QHBoxLayout;
    middle->setSpacing(24);
    middle->addWidget(buildPaymentArea(), 3);
    middle->addWidget(buildRightPicture(), 2);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 24);
    root->setSpacing(20);
    root->addWidget(buildTitleBar());
    root->addWidget(message);
    root->addLayout(middle, 1);
    root->addWidget(buildDebugList());
    buildExitSpot();
    resize(kDesignWidth, kDesignHeight);
}

QLabel* KioskView::valueLabel(const std::string& control, int pixelSize, LabelLook look) {
    auto* l = new QLabel;
    l->setFont(Font(pixelSize));
    l->setMargin(6);
    binder_.followLabel(l, control, std::move(look));
    return l;
}

QWidget* KioskView::buildTitleBar() {
    auto* bar = new QFrame;
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(0x1F, 0x3A, 0x5F));
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);

    // The title line shows the window caption unless the station puts its own text there
    // (the space-adjust and hardware-test modes).
    auto* title = new QLabel;
    title->setObjectName("Lab_Title");
    title->setFont(Font(34, true));
    auto showTitle = [this, title] {
        const std::string& own = binder_.screen()["Lab_Title"].caption();
        title->setText(
            QString::fromStdString(own.empty() ? binder_.screen()["frmMain"].caption() : own));
    };
    binder_.follow("Lab_Title", [showTitle](const Control&, const Prop*) { showTitle(); });
    binder_.follow("frmMain", [showTitle](const Control&, const Prop*) { showTitle(); });

    auto* link = new QLabel;
    link->setFont(Font(22));
    binder_.followLabel(link, "Lab_ConnMode", LabelLook{false, {}});

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->addWidget(title, 1);
    row->addWidget(buildParkingLotSelector());
    row->addWidget(link);
    row->addWidget(buildSlotSensor());
    return bar;
}

QWidget* KioskView::buildPaymentArea() {
    auto* box = new QFrame;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    int row = 0;
    for (const auto& r : kPaymentRows) {
        QLabel* title = nullptr;
        if (r.emptyTitleControl) {
            title =
                valueLabel(r.emptyTitleControl, 28, LabelLook{false, QString::fromUtf8(r.title)});
        } else {
            title = StaticLabel(QString::fromUtf8(r.title), 28);
        }
        auto* value = valueLabel(r.control, 36);
        value->setFont(Font(36, true));
        value->setMinimumHeight(56);
        grid->addWidget(title, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return box;
}

QWidget* KioskView::buildRightPicture() {
    // The right-hand picture of the main screen, carrying the acceptor status and the idle page;
    // a touch on it (outside the page) asks for the touch hint.
    auto* picture = new QFrame;
    auto* column = new QVBoxLayout(picture);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buildStatusArea(), 1);
    column->addWidget(new IdlePageView(binder_.screen()), 2);
    binder_.follow("Picture1", [picture](const Control& c, const Prop* p) {
        if (!p || *p == Prop::Visible) picture->setVisible(c.visible());
    });
    binder_.routePointer(picture, "Picture1");
    return picture;
}

void KioskView::buildExitSpot() {
    // The operator's exit spot lies over the title bar where the screen's layout puts it, not
    // in a row of its own.
    auto* spot = new QLabel(this);
    binder_.followLabel(spot, "Label13");
    binder_.follow("Label13", [spot](const Control& c, const Prop* p) {
        auto is = [p](Prop which) { return !p || *p == which; };
        if (is(Prop::Left) || is(Prop::Top) || is(Prop::Width) || is(Prop::Height)) {
            const int side = kExitSpotMaxPixels;
            spot->setGeometry(c.left() / kTwipsPerPixel, c.top() / kTwipsPerPixel,
                              std::clamp(c.width() / kTwipsPerPixel, 1, side),
                              std::clamp(c.height() / kTwipsPerPixel, 1, side));
        }
    });
    binder_.routePointer(spot, "Label13");
    spot->raise();
}

QWidget* KioskView::buildStatusArea() {
    auto* box = new QFrame;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->addWidget(StaticLabel(QString::fromUtf8("收費機狀態"), 26), 0, 0);
    grid->addWidget(valueLabel("Label36", 30), 0, 1, 1, 3);
    grid->addWidget(StaticLabel(QString::fromUtf8("剩餘車位"), 26), 1, 0);
    grid->addWidget(valueLabel("Label57", 30), 1, 1, 1, 3);
    grid->addWidget(StaticLabel(QString::fromUtf8("找零硬幣"), 26), 2, 0);
    int col = 1;
    for (const char* name : kCoinCounters) {
        auto* counter = valueLabel(name, 26);
        counter->setAlignment(Qt::AlignCenter);
        grid->addWidget(counter, 2, col++);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);
    return box;
}

QComboBox* KioskView::buildParkingLotSelector() {
    auto* combo = new QComboBox;
    combo->setObjectName("Combo1");
    combo->setFont(Font(22));
    combo->setFocusPolicy(Qt::NoFocus);
    binder_.follow("Combo1", [combo](const Control& c, const Prop* p) {
        auto is = [p](Prop which) { return !p || *p == which; };
        const QSignalBlocker quiet(combo);  // the model is drawn, not told back
        if (is(Prop::Visible)) combo->setVisible(c.visible());
        if (is(Prop::Items)) {
            combo->clear();
            for (const auto& item : c.items()) combo->addItem(QString::fromStdString(item));
        }
        if (is(Prop::ListIndex) || is(Prop::Items)) combo->setCurrentIndex(c.listIndex());
    });
    // The operator picks a lot: the selection goes to the model, whose click handler applies it.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [this](int index) { binder_.screen()["Combo1"].setListIndex(index); });
    return combo;
}

QLabel* KioskView::buildSlotSensor() {
    // The small square of the ticket slot's sensor: the station's handler pulses the slot on a
    // right click.
    auto* sensor = new QLabel;
    sensor->setFixedSize(20, 20);
    binder_.followLabel(sensor, "Lab_MCoin_Sensor");
    binder_.routePointer(sensor, "Lab_MCoin_Sensor");
    return sensor;
}

QListWidget* KioskView::buildDebugList() {
    auto* list = new QListWidget;
    list->setObjectName("List3");
    list->setFont(Font(16));
    list->setMaximumHeight(200);
    list->setFocusPolicy(Qt::NoFocus);
    binder_.follow("List3", [list](const Control& c, const Prop* p) {
        auto is = [p](Prop which) { return !p || *p == which; };
        if (is(Prop::Visible)) list->setVisible(c.visible());
        if (is(Prop::Items)) {
            // Lines are only ever added at the end or all cleared: add the new tail only.
            const auto& items = c.items();
            if (static_cast<size_t>(list->count()) > items.size()) list->clear();
            for (size_t i = static_cast<size_t>(list->count()); i < items.size(); ++i) {
                list->addItem(QString::fromStdString(items[i]));
            }
        }
        if (is(Prop::ListIndex) || is(Prop::Items)) {
            const int index = c.listIndex();
            if (index >= 0 && index < list->count()) {
                list->setCurrentRow(index);
                list->scrollToItem(list->item(index));
            }
        }
    });
    return list;
}

}  // namespace ps
