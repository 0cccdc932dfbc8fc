// The simulated Taiwan Pay host: takes the station's orders on its port and answers each by
// script: success for the ordered amount, a refusal, a success without an amount, a result split
// over two arrivals, the same result twice, a late result, or nothing at all. Built on the
// car-park server simulator, which already keeps what stations send and answers by command.
#pragma once

#include <string>
#include <vector>

#include "server/server_command.h"
#include "sim/car_park_server.h"

namespace ps::sim {

class TaiwanPayHost {
  public:
    enum class Answer { Success, Refusal, NoAmount, Split, Duplicate, Late, Silence };
    static constexpr int kPort = 9898;
    // The gap of a split result, a duplicate and a late result.
    static constexpr int kGapMs = 100;
    static constexpr int kLateMs = 60000;

    explicit TaiwanPayHost(Platform& platform) : host_(platform) {
        host_.on("TW_Pay_Order", [this](const std::vector<std::string>& f) { return answer(f); });
    }
    bool listen(int port = kPort) { return host_.listen(port); }
    void setAnswer(Answer a) { answer_ = a; }
    // The refusal's result code and text.
    void setRefusal(const std::string& code, const std::string& text) {
        refusalCode_ = code;
        refusalText_ = text;
    }
    // Every order received, decoded, without its ETX.
    std::vector<std::string> orders() const { return host_.messagesStartingWith("TW_Pay_Order"); }
    CarParkServer& server() { return host_; }
    // Orders the host charged the driver for.
    int charges() const { return charges_; }

    // The host's result for an amount in whole dollars.
    static std::string Result(const std::string& hundredths, const std::string& code,
                              const std::string& text) {
        return "TW_Pay_RS_Result?x|x|" + hundredths + "|x|x|" + code + "|" + text + "|x";
    }

  private:
    std::vector<std::string> answer(const std::vector<std::string>& f) {
        // Every answer but a refusal means the driver's account was charged (silence too: the
        // result was lost on its way).
        if (answer_ != Answer::Refusal) ++charges_;
        const std::string hundredths = (f.size() > 4 ? f[4] : "0") + "00";
        const std::string ok = Result(hundredths, "4001", "交易成功");
        switch (answer_) {
            case Answer::Success:
                return {ok};
            case Answer::Refusal:
                return {Result(hundredths, refusalCode_, refusalText_)};
            case Answer::NoAmount:
                return {"TW_Pay_RS_Result?x|x||x|x|4001|交易成功|x"};
            case Answer::Split:
                host_.sendSplit(ok, ok.size() / 2, kGapMs);
                return {};
            case Answer::Duplicate:
                host_.sendLater(ok, 1);
                host_.sendLater(ok, 2000);
                return {};
            case Answer::Late:
                host_.sendLater(ok, kLateMs);
                return {};
            case Answer::Silence:
                return {};
        }
        return {};
    }

    CarParkServer host_;
    Answer answer_ = Answer::Success;
    std::string refusalCode_ = "5001";
    std::string refusalText_ = "餘額不足";
    int charges_ = 0;
};

}  // namespace ps::sim
