// Makes a screen's widgets by walking its layout rows: one widget per row, named after the
// control it draws, at its place, in its font and colours, following the control's caption,
// picture, visibility, colours and (where the row says) place, and handing the pointer to the
// control where the row says the control takes it.
#pragma once

#include <QWidget>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "ui/screen_layout.h"
#include "ui/view/screen_binder.h"

namespace ps {

QFont ScreenFont(int pixelSize, bool bold = false);
QColor ToColor(Rgb c);

class LayoutBuilder {
  public:
    LayoutBuilder(ScreenBinder& binder, QWidget* root) : binder_(binder), root_(root) {}

    // Rows name their panel before the rows inside it; later rows lie over earlier ones.
    void build(std::span<const ScreenRow> rows);
    // The widget of a control, or nullptr.
    QWidget* widget(std::string_view control) const;

  private:
    QWidget* make(const ScreenRow& r, QWidget* parent);
    QWidget* makeLabel(const ScreenRow& r, QWidget* parent);
    QWidget* makeButton(const ScreenRow& r, QWidget* parent);
    QWidget* makePicture(const ScreenRow& r, QWidget* parent);
    QWidget* makeList(const ScreenRow& r, QWidget* parent);
    QWidget* makeCombo(const ScreenRow& r, QWidget* parent);
    QWidget* makePage(const ScreenRow& r, QWidget* parent);
    void followColours(QWidget* w, const ScreenRow& r);
    void followShown(QWidget* w, const std::string& name);
    void followPlace(QWidget* w, const ScreenRow& r);

    ScreenBinder& binder_;
    QWidget* root_;
    std::map<std::string, QWidget*, std::less<>> widgets_;
};

}  // namespace ps
