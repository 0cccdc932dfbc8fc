// Story: a card is charged and the station is stopped while the deduct is out; its start reads
// the card back and finds the charge. The transaction row that read-back adds to the card's
// database (IPassLog, EMLog) is the row the live deduct wrote for the same card: the same payment,
// entry time, balances, amount, card record before the charge and request. The row's answer is
// what the station holds of it after a restart: the card read back (iPass), none (EasyCard).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"
#include "sim/easycard_reader_sim.h"
#include "support/ipass_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

constexpr const char* kCard = "A1B2C3D4";
constexpr const char* kEMNumber = "0123456789ABCD";
// Every column a read-back can know: all but the time of writing and the reader's answer.
constexpr const char* kColumns =
    "UserID,LoginDate,InitBalance,TranAmount,TranBalance,CradInfo,RequestComm,CheckDone";

std::vector<std::vector<std::string>> Rows(const std::filesystem::path& db, const char* table,
                                           const std::string& columns) {
    std::string why;
    auto d = OpenSqliteDatabase(db, why);
    if (!d) return {};
    const auto r = d->query("SELECT " + columns + " FROM " + table + " ORDER BY rowid");
    std::vector<std::vector<std::string>> out;
    for (const auto& row : r.value_or(std::vector<std::vector<DbValue>>{})) {
        std::vector<std::string> cells;
        for (const auto& v : row) cells.push_back(DbText(v));
        out.push_back(cells);
    }
    return out;
}

// One means: its station paying 100 by card. The image of the folder is taken as the deduct
// reaches the reader (the request is on disk, its answer not yet); the station runs on and books
// the deduct live; then a station starts on the image and reads the card back.
struct Means {
    virtual ~Means() = default;
    virtual SimStation& st() = 0;
    virtual void startAndPay(const std::filesystem::path& image) = 0;
    virtual void restart(const std::filesystem::path& image) = 0;
    virtual const char* db() const = 0;
    virtual const char* table() const = 0;
};

struct IPassMeans : Means {
    IPassSite site;
    SimStation& st() override { return site; }
    const char* db() const override { return "IPass.db"; }
    const char* table() const override { return "IPassLog"; }
    void fitAuthTool() {
        site.platform.ipassAuthTool().fit([this](const std::string& a1, const std::string& a2) {
            std::ofstream(site.station->home() / "Auth.cod")
                << sim::IPassReader::ExpectedAuthCode(a1, a2) << "\r\n";
        });
    }
    void startAndPay(const std::filesystem::path& image) override {
        fitAuthTool();
        site.answerFreeSpace();
        site.server.on("CheckIPassBLUser", [](const auto&) {
            return std::vector<std::string>{CarParkServer::command("IPassBLUserRespone", {"0"})};
        });
        site.server.on("PayInfoIPass",
                       [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
        site.signOn();
        site.reader.card().id = kCard;
        site.server.send(CarParkServer::command(
            "StartPay", {"P77", "61", "停車費", "100", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
        site.loop().advance(1500);
        site.reader.holdCard(kCard);
        for (int t = 0; site.reader.count("0207") == 0 && t < 20000; t += 5) site.loop().advance(5);
        CopyDiskImage(site.station->home(), image);
        site.loop().advance(10000);
    }
    void restart(const std::filesystem::path& image) override {
        RestartOnImage(site, image);
        fitAuthTool();
        site.loop().advance(30000);
    }
};

struct EasyCardMeans : Means {
    LinkStation site{"[Client]\nEMCom=7\nForceIPass=0\nEMDeviceID=54321\nCoinTime=60"};
    sim::EasyCardReader reader{site.platform.serial().plug(7)};
    std::filesystem::path image;
    SimStation& st() override { return site; }
    const char* db() const override { return "EM.db"; }
    const char* table() const override { return "EMLog"; }
    void startAndPay(const std::filesystem::path& to) override {
        image = to;
        site.server.on("CheckEMBLUser",
                       [](const auto&) { return std::vector<std::string>{"EMBLUserRespone?0"}; });
        site.server.on("PayInfoIPass",
                       [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
        site.start();
        site.loop().advance(3000);
        sim::EasyCardReader::Card card;
        card.setBalance(500);
        card.setNumber(kEMNumber);
        reader.placeCard(card);
        reader.onRequest([this](sim::EasyCardReader::Op op, const std::string&) {
            if (op == sim::EasyCardReader::Op::Deduct) CopyDiskImage(site.station->home(), image);
        });
        site.server.send("ShowMessage?開始繳費");
        site.server.send("StartPay?P77?125?停車費?100?0?1?0?0?2026/01/01 07:00:00");
        site.loop().advance(1000);
        site->ui().frm_Touch().Command5_Click();
        site.loop().advance(15000);
        reader.onRequest({});
    }
    void restart(const std::filesystem::path& to) override {
        RestartOnImage(site, to);
        site.loop().advance(10000);
    }
};

TEST(CardRowReadBack, TheRowOfTheReadBackIsTheLiveDeductsRow) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Means>()> make;
    };
    const Case cases[] = {
        {"iPass", [] { return std::unique_ptr<Means>(new IPassMeans); }},
        {"EasyCard", [] { return std::unique_ptr<Means>(new EasyCardMeans); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        const auto home = m->st().dir.path();
        const auto image = home.parent_path() / (home.filename().string() + "-image");
        m->startAndPay(image);
        const auto live = Rows(home / m->db(), m->table(), kColumns);
        ASSERT_EQ(live.size(), 1u) << "the live deduct's row";
        ASSERT_TRUE(std::filesystem::exists(image / "PayOpen"));
        m->restart(image);
        const auto back = Rows(image / m->db(), m->table(), kColumns);
        ASSERT_EQ(back.size(), 1u) << "the read-back's row";
        EXPECT_EQ(back[0], live[0]);
        EXPECT_TRUE(live[0][1].starts_with("2026/01/01 ")) << "the car's entry time";
        std::filesystem::remove_all(image);
    }
}

}  // namespace
}  // namespace ps::test
