// The operator's settings screen as a window of its own ("frmIni", titled Tevrak端參數設定):
// the seven tabs, their frames and every control built by walking the settings layout table,
// each widget named after its control ("Text1(8)", "Check13"). The widgets draw the screen model's
// controls and hand each change the operator makes to the settings screen, whose rules then run;
// they keep nothing of their own. Each text box, list and slider has its label as buddy and
// every control carries its caption as its accessible name, for the operator's tools.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "ui/screen.h"
#include "ui/view/screen_binder.h"

class QGridLayout;
class QLabel;
class QMessageBox;

namespace ps {

class SettingsScreen;
struct LayoutRow;

class SettingsView : public QWidget {
  public:
    SettingsView(SettingsScreen& model, Screen& screen, QWidget* parent = nullptr);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Place {
        QGridLayout* grid = nullptr;
        int next = 0;  // the next free cell, counted across the columns
    };
    Place& placeOf(int tab, const std::string& frame);
    QWidget* cellFor(const LayoutRow& row);
    void addControl(const LayoutRow& row);
    void addText(const LayoutRow& row, QWidget* cell, QLabel* label);
    void addCheck(const LayoutRow& row, QWidget* cell);
    void addOption(const LayoutRow& row, QWidget* cell);
    void addCombo(const LayoutRow& row, QWidget* cell, QLabel* label);
    void addSlider(const LayoutRow& row, QWidget* cell, QLabel* label);
    void addButton(const LayoutRow& row, QWidget* cell);
    void addLabel(const LayoutRow& row, QWidget* cell);
    void followMessages();
    void openBox(QMessageBox* box, const char* name);

    SettingsScreen& model_;
    ScreenBinder binder_;
    std::map<std::string, Place> places_;  // a tab page ("#0") or a frame by name
    QWidget* tabs_ = nullptr;
    QWidget* bottom_ = nullptr;
};

}  // namespace ps
