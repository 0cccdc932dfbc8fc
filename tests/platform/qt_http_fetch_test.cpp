// The bounded HTTP GET against a small server on loopback: a picture comes back, and an answer
// that is not 200 or grows past the limit fails without holding the station.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_tcp_listener.h"
#include "platform/qt_wait.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::WaitFor;

// A loopback server on a port the system picks: on the first data of each connection it sends the
// whole set `answer` and closes.
class QtHttpFetchTest : public testing::Test {
  protected:
    void SetUp() override {
        listener = platform->createTcpListener();
        listener->onConnectionRequest([this](int id) {
            // Accepted sockets are kept in `conns` so they stay alive after the handler returns;
            // the raw pointer captured below stays valid as long as `conns` holds the socket.
            auto& sock = conns.emplace_back(listener->accept(id));
            sock->onData([this, s = sock.get()](std::string) {
                s->send(answer);
                s->close();
            });
        });
        ASSERT_TRUE(listener->listen(0));
        port = dynamic_cast<QtTcpListener&>(*listener).localPort();
    }

    struct Result {
        bool ok;
        std::string body;
    };
    // Returns no result if the callback does not come within the suite's wait limit. The result of
    // `WaitFor` is ignored because callers check the optional instead.
    std::optional<Result> fetch(const std::string& path, size_t maxBytes) {
        auto http = platform->createHttpFetch();
        std::optional<Result> got;
        http->get("http://127.0.0.1:" + std::to_string(port) + path, {maxBytes, 5000},
                  [&](bool ok, std::string body) {
                      got = Result{ok, std::move(body)};
                  });
        WaitFor(platform->loop(), [&] { return got.has_value(); });
        return got;
    }

    test::TempDir dir;
    std::unique_ptr<Platform> platform = MakeQtPlatform(dir.path());
    std::unique_ptr<TcpListener> listener;
    std::vector<std::unique_ptr<TcpSocket>> conns;
    std::string answer;
    int port = 0;
};

TEST_F(QtHttpFetchTest, PictureComesBack) {
    // An HTTP/1.0 answer whose Content-Length of 4 matches the four-byte body.
    answer = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nJPEG";
    const auto r = fetch("/PhotoIN/1.jpg", 1024);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->body, "JPEG");
}

TEST_F(QtHttpFetchTest, MissingPictureAndOversizedAnswerFail) {
    answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    auto r = fetch("/PhotoIN/none.jpg", 1024);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);

    // A 4096-byte body against a 1024-byte limit must fail, and no part of the body is handed
    // back.
    answer = "HTTP/1.0 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'x');
    r = fetch("/PhotoIN/big.jpg", 1024);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(r->body.empty());
}

}  // namespace
}  // namespace ps
