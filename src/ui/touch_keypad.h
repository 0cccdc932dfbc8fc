// The touch keypad screen frm_Touch: a numeric keypad whose keys go to the main screen's key
// handler, a copy of the message line, and the card-payment panels (card choice, card payment
// in progress, credit card). It holds no payment logic: the card buttons start a payment that
// the iPass, EasyCard and credit-card handlers of the main screen carry out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ps {

class Control;
class CustomerInterface;
class Station;

class TouchScreen {
  public:
    TouchScreen(Station& station, CustomerInterface& ui);

    // The screen's load step; runs once, the first time the screen is used.
    void Form_Load();

    // Callable from the main screen (the metal keypad, the iPass handlers).
    void Command4_Click();  // cancel the card payment
    void Command1_Click();  // iPass
    void Command3_Click();  // back from the card choice
    void UseIPass();

    void Command2_Click();  // cancel the credit-card payment
    void Command5_Click();  // EasyCard
    void Command_CCC_Click();
    // Key-down events of the keypad and two picture boxes (the shift state is dropped).
    void Picture12_KeyDown(int16_t keyCode);
    void Picture5_KeyDown(int16_t keyCode);
    void Picture6_KeyDown(int16_t keyCode);

  private:
    void UseEasyCard();
    void CancelCardPayment();
    void StartCardPayment();
    // The card-payment panel made ready, not yet shown: the card's picture, the prompt, the
    // amount to deduct and the empty balances.
    void PrepareCardPanel(bool ipass, std::string_view prompt, const std::string& amount);
    void FocusMainScreen();
    Control& ctl(std::string_view name);

    Station& station_;
    CustomerInterface& ui_;
    bool loaded_ = false;
};

}  // namespace ps
