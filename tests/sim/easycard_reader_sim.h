// A simulated EasyCard reader, as the device behaves on its line: it takes T=1 request blocks in
// any grouping, tells the operation by its APDU header and answers by script. Without a script an
// operation gets a good reply of its own length. A script can give any status word, a reply with
// data bytes more or fewer, silence, stray bytes before and after the reply, a bad check byte, a
// LEN longer than the reply, a late answer. A card can lie on the reader: it answers the search,
// the read, the deduct (its balance goes down) and the lock; a deduct can also debit the card and
// then say nothing.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/device_line.h"

namespace ps::sim {

class EasyCardReader {
  public:
    enum class Op { Reset, OfflineReset, SignOnQuery, SignOn, Search, Read, Deduct, Lock, Other };
    struct Answer {
        std::string status = "9000";
        int extraBytes = 0;  // data bytes more (fewer when negative) than the operation's reply
        bool silent = false;
        bool badEdc = false;
        // LEN names this many bytes more than come (the check byte right for those that do).
        int lenOver = 0;
        std::string before;  // bytes on the line before the reply
        std::string after;   // bytes right after it
        int delayMs = 30;
        bool debit = true;  // a deduct debits the card (also a silent one) unless false
        bool debitDespiteRefusal = false;  // a refused deduct that took the money all the same
        // A reply with this status word and nothing else changed.
        static Answer Status(std::string status) {
            Answer a;
            a.status = std::move(status);
            return a;
        }
    };
    // The card lying on the reader, held as its 160-byte record.
    struct Card {
        Card();
        std::string record;  // 320 hex digits
        void setFunction(int byte);
        void setAutoLoadValue(int value);
        void setBalance(int dollars);
        int balance() const;
        void setType(const std::string& twoDigits);
        void setNumber(const std::string& fourteenDigits);
        std::string number() const;
        void setAutoLoadGate(int count, const std::string& word);
        void setBytes(size_t at, const std::string& hex);
    };
    // The 250 data bytes of the reset replies: a fixed pattern with the autoload quota at
    // bytes 199-201; the authorisation tests build their golden messages from it.
    static std::string ResetData(int autoLoadQuota);
    // The 29 data bytes of the sign-on reply.
    static std::string SignOnReplyData();

    explicit EasyCardReader(SimSerialDevice& line);
    explicit EasyCardReader(DeviceLine& line);

    // The next request of the operation gets this answer; later ones the default again.
    void script(Op op, Answer a) { scripts_[op].push_back(std::move(a)); }
    // Every request of the operation gets this answer until changed.
    void setDefault(Op op, Answer a) { defaults_[op] = std::move(a); }
    // The sign-on query's quota values (data bytes 0-2 and 3-5).
    void setQuota(int acl, int acb) {
        acl_ = acl;
        acb_ = acb;
    }
    void setAutoLoadQuota(int q) { autoLoadQuota_ = q; }
    void placeCard(Card c) {
        card_ = std::move(c);
        hasCard_ = true;
    }
    void removeCard() { hasCard_ = false; }
    Card& card() { return card_; }
    bool hasCard() const { return hasCard_; }
    bool cardLocked() const { return locked_; }

    struct Request {
        Op op;
        std::string apdu;  // hex text, without NAD, PCB, LEN and the check byte
    };
    const std::vector<Request>& requests() const { return requests_; }
    int count(Op op) const;
    // The APDU of the last request of an operation; empty when there was none.
    std::string last(Op op) const;
    // Called with every request the reader takes.
    void onRequest(std::function<void(Op, const std::string&)> fn) { onRequest_ = std::move(fn); }
    // Blocks with a wrong check byte or LEN that the reader ignored.
    int badBlocks() const { return badBlocks_; }
    // Requests that came while the reader was still working on the one before.
    int overlapping() const { return overlapping_; }

  private:
    void written(const std::string& bytes);
    void request(const std::string& apdu);
    void reply(Op op, std::string data, const Answer& a);
    Answer answerFor(Op op);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    std::string pending_;
    std::map<Op, std::deque<Answer>> scripts_;
    std::map<Op, Answer> defaults_;
    int acl_ = 0, acb_ = 0;
    int autoLoadQuota_ = 1000;
    Card card_;
    bool hasCard_ = false;
    bool locked_ = false;
    std::vector<Request> requests_;
    int badBlocks_ = 0;
    std::function<void(Op, const std::string&)> onRequest_;
    bool busy_ = false;
    int overlapping_ = 0;
};

}  // namespace ps::sim
