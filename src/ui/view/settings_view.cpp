/*
 * Builds the settings window from the rows of SettingsLayout: one tab page for each entry of
 * SettingsTabs, a bottom area, and group boxes for frames, made when their first control arrives.
 * Each row becomes a cell that flows across a three-column grid. Operator actions go to the
 * SettingsScreen, while every widget follows its model control under the "frmIni." prefix through
 * the binder. Redraws from the model run with signals blocked, so they do not call the model back.
 * The window's visibility and its message and question boxes are also driven by model controls.
 */
#include "ui/view/settings_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/virtual_keys.h"
#include "settings/settings_layout.h"
#include "settings/settings_screen.h"

namespace ps {
namespace {

// Cell n of a place goes to row n / 3 and column n % 3; for example, cell 7 sits at row 2, column
// 1.
constexpr int kColumns = 3;
constexpr const char* kPrefix = "frmIni.";

// Layout rows name controls without the screen's prefix; control "X" is followed in the model as
// "frmIni.X".
std::string Model(std::string_view control) {
    return kPrefix + std::string(control);
}

// Converts using the view's size, so the text need not end in a terminator.
QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// True on the first draw (p null) or when the changed property is the one asked about.
bool Changed(const Prop* p, Prop which) {
    return !p || *p == which;
}

// Key releases of a text box go to the screen's key-up handler (Esc closes the screen).
class KeyUpRouter : public QObject {
  public:
    KeyUpRouter(QWidget* box, SettingsScreen& model, std::string control)
        : QObject(box), model_(model), control_(std::move(control)) {
        // The router is a child of the box and is deleted with it.
        box->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Only releases are passed on, with a flag telling keypad keys apart; returning false
            // lets the box still handle the key itself.
            model_.Text1_KeyUp(
                control_, VirtualKeyFromQtKey(key->key(), (key->modifiers() & Qt::KeypadModifier)));
        }
        return false;
    }

  private:
    SettingsScreen& model_;
    std::string control_;
};

}  // namespace

SettingsView::SettingsView(SettingsScreen& model, Screen& screen, QWidget* parent)
    : QWidget(parent), model_(model), binder_(screen) {
    setObjectName(QStringLiteral("frmIni"));
    setWindowFlag(Qt::Window);
    setWindowTitle(Text(kSettingsTitle));

    auto* root = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTab1"));
    tabs_ = tabs;
    root->addWidget(tabs);
    for (size_t i = 0; i < SettingsTabs().size(); ++i) {
        auto* page = new QWidget(tabs);
        auto* grid = new QGridLayout(page);
        grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        tabs->addTab(page, Text(SettingsTabs()[i]));
        // Pages are keyed "#0", "#1" and so on by tab index, and the bottom area is "#-1"; placeOf
        // looks rows up by these keys, so every row's tab must be one of them.
        places_["#" + std::to_string(i)] = Place{grid, 0};
    }
    bottom_ = new QWidget(this);
    auto* bottomGrid = new QGridLayout(bottom_);
    places_["#-1"] = Place{bottomGrid, 0};
    root->addWidget(bottom_);

    // Rows are placed in layout order, which fixes each cell's slot in its grid.
    for (const auto& row : SettingsLayout()) addControl(row);

    // The signal blocker keeps a tab change made by the model from calling SetTab back.
    binder_.follow(Model("SSTab1"), [tabs](const Control& c, const Prop* p) {
        if (!Changed(p, Prop::Value)) return;
        const QSignalBlocker quiet(tabs);
        tabs->setCurrentIndex(c.value());
    });
    // Connected only after the pages were added, so adding them does not report tab changes to the
    // model.
    QObject::connect(tabs, &QTabWidget::currentChanged, this,
                     [this](int index) { model_.SetTab(index); });
    // The screen is shown and hidden by the station.
    binder_.follow("frmIni", [this](const Control& c, const Prop* p) {
        // The first call (p null) is skipped, so the window stays as built until the model's
        // Visible changes.
        if (!p || *p != Prop::Visible) return;
        // The closing discards the screen: opened again, it starts at its first control, not
        // where the last operator left it.
        if (!c.visible()) {
            if (QWidget* last = focusWidget()) last->clearFocus();
        }
        setVisible(c.visible());
    });
    followMessages();
}

SettingsView::Place& SettingsView::placeOf(int tab, const std::string& frame) {
    // An empty frame means the row sits directly on its tab page, or on the bottom area for tab
    // -1.
    if (frame.empty()) return places_["#" + std::to_string(tab)];
    if (auto it = places_.find(frame); it != places_.end()) return it->second;
    // A frame is made where its first control is, on a row of its own in its parent.
    std::string parent;
    // The last matching frame entry gives the parent; a frame with no entry is placed on the tab
    // page itself.
    for (const auto& f : SettingsFrames()) {
        if (f.name == frame) parent = std::string(f.parent);
    }
    // The parent frame is made first, recursively, so nested boxes appear inside their parents.
    Place& outer = placeOf(tab, parent);
    auto* box = new QGroupBox(outer.grid->parentWidget());
    box->setObjectName(Text(frame));
    // The box starts a fresh row and takes all three columns: with next at 4 it moves to 6, the
    // box goes on row 2, and next becomes 9.
    if (outer.next % kColumns != 0) outer.next += kColumns - outer.next % kColumns;
    outer.grid->addWidget(box, outer.next / kColumns, 0, 1, kColumns);
    outer.next += kColumns;
    // The box shows the model frame's caption as its title and hides with it.
    binder_.follow(Model(frame), [box](const Control& c, const Prop* p) {
        if (Changed(p, Prop::Caption)) box->setTitle(QString::fromStdString(c.caption()));
        if (Changed(p, Prop::Visible)) box->setVisible(c.visible());
    });
    auto* grid = new QGridLayout(box);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Controls inside the frame fill the box's own grid from its first cell.
    return places_[frame] = Place{grid, 0};
}

QWidget* SettingsView::cellFor(const LayoutRow& row) {
    Place& place = placeOf(row.tab, std::string(row.frame));
    auto* cell = new QWidget(place.grid->parentWidget());
    auto* line = new QHBoxLayout(cell);
    // No margins, so a label, its box and a hint sit tight together in one grid cell.
    line->setContentsMargins(0, 0, 0, 0);
    place.grid->addWidget(cell, place.next / kColumns, place.next % kColumns);
    ++place.next;
    return cell;
}

void SettingsView::addControl(const LayoutRow& row) {
    QWidget* cell = cellFor(row);
    QLabel* label = nullptr;
    // Text boxes, combo boxes and sliders get a caption label in front; check boxes and option
    // buttons carry their caption themselves.
    const bool labelled = row.kind == ControlKind::Text || row.kind == ControlKind::Combo ||
                          row.kind == ControlKind::Slider;
    // A row marked besideBox gets no label here, so its box also gets no buddy.
    if (labelled && !row.besideBox) {
        label = new QLabel(Text(row.caption), cell);
        cell->layout()->addWidget(label);
    }
    switch (row.kind) {
        case ControlKind::Text:
            addText(row, cell, label);
            break;
        case ControlKind::Check:
            addCheck(row, cell);
            break;
        case ControlKind::Option:
            addOption(row, cell);
            break;
        case ControlKind::Combo:
            addCombo(row, cell, label);
            break;
        case ControlKind::Slider:
            addSlider(row, cell, label);
            break;
        case ControlKind::Button:
            addButton(row, cell);
            break;
        case ControlKind::Label:
            addLabel(row, cell);
            break;
    }
    if (!row.hint.empty()) cell->layout()->addWidget(new QLabel(Text(row.hint), cell));
    // The whole cell, label and hint included, shows and hides with its control.
    binder_.follow(Model(row.control), [cell](const Control& c, const Prop* p) {
        if (Changed(p, Prop::Visible)) cell->setVisible(c.visible());
        if (Changed(p, Prop::Enabled)) cell->setEnabled(c.enabled());
    });
}

void SettingsView::addText(const LayoutRow& row, QWidget* cell, QLabel* label) {
    auto* box = new QLineEdit(cell);
    box->setObjectName(Text(row.control));
    box->setAccessibleName(Text(row.caption));
    // A maxLength of 0 or less leaves the box's default length.
    if (row.maxLength > 0) box->setMaxLength(row.maxLength);
    if (row.masked) box->setEchoMode(QLineEdit::Password);
    if (label) label->setBuddy(box);
    cell->layout()->addWidget(box);
    const std::string control(row.control);
    // textEdited fires only for the operator's typing, not for setText, so model updates do not
    // echo back.
    QObject::connect(box, &QLineEdit::textEdited, this, [this, control](const QString& text) {
        model_.SetText(control, text.toStdString());
    });
    new KeyUpRouter(box, model_, control);
    binder_.follow(Model(control), [box](const Control& c, const Prop* p) {
        if (!Changed(p, Prop::Caption)) return;
        const QString text = QString::fromStdString(c.caption());
        // The text is set only when it differs, so the echo of what the operator just typed does
        // not reset the box.
        if (box->text() != text) box->setText(text);
    });
}

void SettingsView::addCheck(const LayoutRow& row, QWidget* cell) {
    auto* box = new QCheckBox(Text(row.caption), cell);
    box->setObjectName(Text(row.control));
    box->setAccessibleName(Text(row.caption));
    cell->layout()->addWidget(box);
    const std::string control(row.control);
    auto draw = [box](const Control& c) {
        const QSignalBlocker quiet(box);
        // Value 0 is unchecked, 1 is checked and 2 is grey; the box is tristate only while the
        // value is 2.
        box->setTristate(c.value() == 2);
        box->setCheckState(c.value() == 2   ? Qt::PartiallyChecked
                           : c.value() == 1 ? Qt::Checked
                                            : Qt::Unchecked);
    };
    QObject::connect(box, &QCheckBox::clicked, this, [this, control, draw] {
        Control& c = model_.ctl(control);
        // A click sets 0 from a checked box and 1 from an unchecked or grey one.
        model_.SetCheck(control, c.value() == 1 ? 0 : 1);
        // Drawn again from the model, so the box shows what SetCheck left and not Qt's own next
        // state.
        draw(c);
    });
    binder_.follow(Model(control), [draw](const Control& c, const Prop* p) {
        if (Changed(p, Prop::Value)) draw(c);
    });
}

void SettingsView::addOption(const LayoutRow& row, QWidget* cell) {
    auto* option = new QRadioButton(Text(row.caption), cell);
    option->setObjectName(Text(row.control));
    option->setAccessibleName(Text(row.caption));
    // The group is the model's: the screen clears the others of a key.
    option->setAutoExclusive(false);
    cell->layout()->addWidget(option);
    const std::string control(row.control);
    auto draw = [option](const Control& c) {
        const QSignalBlocker quiet(option);
        option->setChecked(c.value() == 1);
    };
    QObject::connect(option, &QRadioButton::clicked, this, [this, control, draw] {
        model_.ChooseOption(control);
        draw(model_.ctl(control));
    });
    binder_.follow(Model(control), [draw](const Control& c, const Prop* p) {
        if (Changed(p, Prop::Value)) draw(c);
    });
}

void SettingsView::addCombo(const LayoutRow& row, QWidget* cell, QLabel* label) {
    auto* list = new QComboBox(cell);
    list->setObjectName(Text(row.control));
    list->setAccessibleName(Text(row.caption));
    list->setEditable(row.editable);
    if (label) label->setBuddy(list);
    cell->layout()->addWidget(list);
    const std::string control(row.control);
    // activated fires only when the operator picks an entry, not when the list is refilled below.
    QObject::connect(list, &QComboBox::activated, this,
                     [this, control](int index) { model_.ChooseEntry(control, index); });
    if (row.editable) {
        QObject::connect(
            list->lineEdit(), &QLineEdit::textEdited, this,
            [this, control](const QString& text) { model_.SetText(control, text.toStdString()); });
    }
    const bool editable = row.editable;
    binder_.follow(Model(control), [list, editable](const Control& c, const Prop* p) {
        const QSignalBlocker quiet(list);
        if (Changed(p, Prop::Items)) {
            // Each change of the items refills the list, and the index is then set again because
            // the refill loses it.
            list->clear();
            for (const auto& item : c.items()) list->addItem(QString::fromStdString(item));
        }
        if (Changed(p, Prop::Items) || Changed(p, Prop::ListIndex)) {
            list->setCurrentIndex(c.listIndex());
        }
        if (editable &&
            (Changed(p, Prop::Caption) || Changed(p, Prop::Items) || Changed(p, Prop::ListIndex))) {
            const QString text = QString::fromStdString(c.caption());
            // An editable list shows the model's caption, set only when it differs from what is
            // already shown.
            if (list->currentText() != text) list->setEditText(text);
        }
    });
}

void SettingsView::addSlider(const LayoutRow& row, QWidget* cell, QLabel* label) {
    auto* slider = new QSlider(Qt::Horizontal, cell);
    slider->setObjectName(Text(row.control));
    slider->setAccessibleName(Text(row.caption));
    // The model's values are expected in 0..100; valueChanged also fires for programmatic changes,
    // hence the blocker below.
    slider->setRange(0, 100);
    if (label) label->setBuddy(slider);
    cell->layout()->addWidget(slider);
    const std::string control(row.control);
    QObject::connect(slider, &QSlider::valueChanged, this,
                     [this, control](int v) { model_.SetSlider(control, v); });
    binder_.follow(Model(control), [slider](const Control& c, const Prop* p) {
        if (!Changed(p, Prop::Value)) return;
        const QSignalBlocker quiet(slider);
        slider->setValue(c.value());
    });
}

void SettingsView::addButton(const LayoutRow& row, QWidget* cell) {
    auto* button = new QPushButton(cell);
    button->setObjectName(Text(row.control));
    cell->layout()->addWidget(button);
    const std::string name = Model(row.control);
    QObject::connect(button, &QPushButton::clicked, this,
                     [this, name] { binder_.screen().click(name); });
    binder_.follow(name, [button](const Control& c, const Prop* p) {
        if (!Changed(p, Prop::Caption)) return;
        button->setText(QString::fromStdString(c.caption()));
        button->setAccessibleName(button->text());
    });
}

void SettingsView::addLabel(const LayoutRow& row, QWidget* cell) {
    auto* label = new QLabel(cell);
    label->setObjectName(Text(row.control));
    cell->layout()->addWidget(label);
    binder_.follow(Model(row.control), [label](const Control& c, const Prop* p) {
        if (!Changed(p, Prop::Caption)) return;
        // On the first call p is null, so visibility, enablement and the caption are all drawn;
        // after that only caption changes get here. Colours stay the label's own.
        DrawControl(*label, c, p, LabelLook{false, {}});
        label->setAccessibleName(label->text());
    });
}

void SettingsView::followMessages() {
    // A box comes up for each message of the screen; the operator closes it.
    binder_.follow(Model("MsgBox"), [this](const Control& c, const Prop* p) {
        // Skipped on the first call; each later change of the value opens a new box with the
        // caption as its title and the tag as its text.
        if (!p || *p != Prop::Value) return;
        openBox(new QMessageBox(QMessageBox::Information, QString::fromStdString(c.caption()),
                                QString::fromStdString(c.tag()), QMessageBox::Ok, this),
                "MsgBox");
    });
    binder_.follow(Model("Question"), [this](const Control& c, const Prop* p) {
        if (!p || *p != Prop::Value) return;
        auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(c.caption()),
                                    QString::fromStdString(c.tag()),
                                    QMessageBox::Yes | QMessageBox::No, this);
        // Connected before openBox adds its own handler, so the answer reaches the model before
        // the screen takes the keyboard back. Any close other than Yes answers false.
        QObject::connect(box, &QMessageBox::finished, this, [this, box](int) {
            model_.AnswerQuestion(box->clickedButton() == box->button(QMessageBox::Yes));
        });
        openBox(box, "Question");
    });
}

void SettingsView::openBox(QMessageBox* box, const char* name) {
    box->setObjectName(QLatin1String(name));
    // The box deletes itself after closing; open() shows it window-modal and returns at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closed, the box gives the keyboard back to the screen, as a window manager would; the
    // kiosk session has none.
    QObject::connect(box, &QMessageBox::finished, this, [this](int) {
        if (isVisible()) activateWindow();
    });
    box->open();
}

void SettingsView::changeEvent(QEvent* event) {
    // Runs each time the window becomes active, including after a closed box hands the keyboard
    // back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) model_.Form_Activate();
    QWidget::changeEvent(event);
}

void SettingsView::closeEvent(QCloseEvent* event) {
    // Closed by the window system: the screen's own closing runs, which hides it.
    event->ignore();
    if (model_.loaded()) model_.Form_Unload();
}

}  // namespace ps
