// The main screen drawn from the screen model: every visible control at its place (twips at 15
// per pixel on a 1440 by 900 screen, scaled to the window), pictures under the texts, in a
// Traditional Chinese font. The view keeps nothing of its own: it redraws when the model
// changes, and turns mouse presses and clicks on a control into the model's pointer events.
#pragma once

#include <QFont>
#include <QWidget>

namespace ps {

class Control;
class Screen;

class MainScreenView : public QWidget {
    Q_OBJECT
  public:
    explicit MainScreenView(Screen& screen, QWidget* parent = nullptr);
    ~MainScreenView() override;

    // The font the station's texts are drawn in.
    static QFont stationFont(int pixelSize);
    // The screen as a picture file (PNG by the name's extension); false when it was not written.
    bool saveScreenshot(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    const Control* controlAt(const QPoint& pos) const;
    QPointF toTwips(const QPoint& pos) const;

    Screen& screen_;
    int subscription_ = 0;
};

}  // namespace ps
