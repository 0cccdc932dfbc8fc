// The message and payment areas of the main screen, drawn from the screen model: the two-line
// customer message, the code being typed with its title, and the captions of the payment in
// progress (fee, amount due, paid, seconds left, change, discount, rebate, mode, id).
#pragma once

#include <QWidget>
#include <memory>

#include "ui/screen.h"
#include "ui/view/screen_binding.h"

class QLabel;

namespace ps {

class PaymentAreaView : public QWidget {
public:
    explicit PaymentAreaView(Screen& screen, QWidget* parent = nullptr);
    ~PaymentAreaView() override;

    // The label that draws a control of the model, or null when this view does not draw it.
    QLabel* labelFor(const std::string& control) const;

private:
    ScreenBinding binding_;
};

}  // namespace ps
