// A one-line label that keeps its caption inside its box: a caption wider than the box is drawn
// cut short with "…", and the whole caption is the label's tooltip, so a long reply of a device
// or a host stays readable to the operator and never runs under its neighbours.
#pragma once

#include <QLabel>

namespace ps {

class FittingLabel : public QLabel {
  public:
    explicit FittingLabel(QWidget* parent = nullptr) : QLabel(parent) {}

    // The caption as drawn: whole when it fits the box, else cut short with "…". A caption of
    // several lines is drawn on the one line, its lines side by side.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ps
