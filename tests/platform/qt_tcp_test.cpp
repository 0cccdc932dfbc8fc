// QtTcpSocket and QtTcpListener over loopback: connect, exchange both ways, the peer's close,
// a refused connection, reconnecting, and a connection request nobody accepts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_tcp_listener.h"
#include "platform/qt_wait.h"
#include "platform/text_codec.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::WaitFor;

// One end of a connection with everything that happened to it.
struct Peer {
    // Owns this end's socket; the other fields only record what its callbacks reported, so the
    // tests can check counts and bytes after the loop has run.
    std::unique_ptr<TcpSocket> sock;
    std::string data;
    // Counters rather than flags, so a test can tell an event that came once from one that came
    // twice.
    int connected = 0, closed = 0;
    std::vector<std::string> errors;

    // Routes every event of sock into this record; it dereferences sock, so it must run after sock
    // is set.
    void watch() {
        sock->onData([this](std::string b) { data += b; });
        sock->onConnected([this] { ++connected; });
        sock->onClosed([this] { ++closed; });
        sock->onError([this](std::string e) { errors.push_back(std::move(e)); });
    }
};

// Each test starts with a listener on a port the system picks and an unconnected client; every
// accepted request adds one Peer to server, in order of arrival.
class QtTcpTest : public testing::Test {
  protected:
    void SetUp() override {
        listener = platform->createTcpListener();
        // With acceptRequests false the request is left alone, and the listener then closes it
        // (see ARequestNobodyAcceptsIsClosed).
        listener->onConnectionRequest([this](int id) {
            if (!acceptRequests) return;
            auto& p = server.emplace_back();
            p.sock = listener->accept(id);
            ASSERT_TRUE(p.sock);
            // A request id can be accepted only once: a second accept of the same id gives null.
            EXPECT_EQ(listener->accept(id), nullptr) << "a request is accepted once";
            p.watch();
        });
        // Port 0 asks the system for a free port; localPort is on the Qt listener only, and a
        // reference dynamic_cast throws if the listener is not that type.
        ASSERT_TRUE(listener->listen(0));
        port = dynamic_cast<QtTcpListener&>(*listener).localPort();
        client.sock = platform->createTcpSocket();
        client.watch();
    }

    void connectClient() {
        client.sock->connect("127.0.0.1", port);
        EXPECT_EQ(client.sock->state(), kSockConnecting);
        // Waits for both sides, so server.front() is valid once this returns.
        ASSERT_TRUE(WaitFor(loop(), [&] { return client.connected == 1 && !server.empty(); }));
        EXPECT_EQ(client.sock->state(), kSockConnected);
    }
    EventLoop& loop() { return platform->loop(); }

    test::TempDir dir;
    // Initialised after dir because it is declared after it, so the platform reads the fresh
    // temporary folder.
    std::unique_ptr<Platform> platform = MakeQtPlatform(dir.path());
    std::unique_ptr<TcpListener> listener;
    int port = 0;
    bool acceptRequests = true;
    Peer client;
    std::vector<Peer> server;
};

TEST_F(QtTcpTest, ConnectedPeersExchangeBytesBothWays) {
    connectClient();
    Peer& s = server.front();
    EXPECT_EQ(s.sock->state(), kSockConnected);
    EXPECT_EQ(s.sock->remoteHost(), "127.0.0.1");
    EXPECT_EQ(client.sock->remoteHost(), "127.0.0.1");
    EXPECT_EQ(client.sock->remotePort(), port);

    // Bytes are compared as they are, so text converted by Utf8ToBig5, which includes non-ASCII
    // characters, shows that high bytes pass through unchanged in both directions.
    const std::string request = Utf8ToBig5("PayMoney?1234?1?OK").bytes;
    const std::string reply = Utf8ToBig5("RePayMoney?1234?30?0?費用制?OK").bytes + '\x03';
    EXPECT_TRUE(client.sock->send(request));
    ASSERT_TRUE(WaitFor(loop(), [&] { return s.data.size() >= request.size(); }));
    EXPECT_EQ(s.data, request);
    EXPECT_TRUE(s.sock->send(reply));
    ASSERT_TRUE(WaitFor(loop(), [&] { return client.data.size() >= reply.size(); }));
    EXPECT_EQ(client.data, reply);
    EXPECT_TRUE(client.errors.empty());
}

TEST_F(QtTcpTest, ThePeersCloseGivesStateEightAndOnClosed) {
    struct Case {
        const char* what;
        bool serverCloses;
    };
    // Both cases share one client socket, so its counters and the server list are reset first;
    // connectClient expects connected to be exactly 1.
    for (const Case c : {Case{"the server closes", true}, Case{"the station closes", false}}) {
        SCOPED_TRACE(c.what);
        server.clear();
        client.closed = client.connected = 0;
        client.data.clear();
        connectClient();
        Peer& s = server.front();
        Peer& closer = c.serverCloses ? s : client;
        Peer& other = c.serverCloses ? client : s;

        // The last bytes before a close still arrive, ahead of the close.
        EXPECT_TRUE(closer.sock->send("bye"));
        closer.sock->close();
        EXPECT_EQ(closer.sock->state(), kSockClosed);
        ASSERT_TRUE(WaitFor(loop(), [&] { return other.closed == 1; }));
        // The side that was closed by its peer stays in kSockClosing, and refuses sends, until it
        // closes itself.
        EXPECT_EQ(other.sock->state(), kSockClosing);
        EXPECT_EQ(other.data, "bye");
        EXPECT_FALSE(other.sock->send("too late"));
        EXPECT_EQ(closer.closed, 0) << "closing a socket oneself raises no close event";

        other.sock->close();
        EXPECT_EQ(other.sock->state(), kSockClosed);
    }
}

TEST_F(QtTcpTest, ARefusedConnectionGivesStateNine) {
    // With nothing listening on the port, the connect is refused and reported as an error, not as
    // a close.
    listener->close();
    EXPECT_FALSE(listener->isListening());
    client.sock->connect("127.0.0.1", port);
    ASSERT_TRUE(WaitFor(loop(), [&] { return !client.errors.empty(); }));
    EXPECT_EQ(client.sock->state(), kSockError);
    EXPECT_EQ(client.connected, 0);
    EXPECT_FALSE(client.sock->send("x"));
    client.sock->close();
    EXPECT_EQ(client.sock->state(), kSockClosed);
}

// A peer that stays away (or a socket the system cannot make: no descriptor left) is said once
// on the console for each cause until a connection is made, however often the station tries.
TEST_F(QtTcpTest, AFailingConnectionIsSaidOncePerCauseUntilItConnects) {
    listener->close();
    testing::internal::CaptureStderr();
    // Each refused try raises one error event, but the console line for it is written only once.
    for (size_t tries = 1; tries <= 3; ++tries) {
        client.sock->connect("127.0.0.1", port);
        ASSERT_TRUE(WaitFor(loop(), [&] { return client.errors.size() == tries; }));
    }
    // Listens again on the same port number, so the next connect succeeds and resets the console
    // message.
    ASSERT_TRUE(listener->listen(port));
    connectClient();
    client.sock->close();
    listener->close();
    client.sock->connect("127.0.0.1", port);
    ASSERT_TRUE(WaitFor(loop(), [&] { return client.errors.size() == 4; }));
    const std::string console = testing::internal::GetCapturedStderr();
    // Trace: tries 1 to 3 give one line, the connection in between resets it, and the fourth
    // failure gives a second line, 2 in all.
    const std::string line = "connection to \"127.0.0.1\":" + std::to_string(port) + ": ";
    size_t said = 0;
    for (size_t at = 0; (at = console.find(line, at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 2u) << console;
}

TEST_F(QtTcpTest, AClosedSocketConnectsAgain) {
    EXPECT_FALSE(client.sock->send("not yet")) << "nothing is sent before the connection";
    connectClient();
    client.sock->close();
    ASSERT_TRUE(WaitFor(loop(), [&] { return server.front().closed == 1; }));

    // The same socket object connects again, and the listener sees a second request, so server
    // grows to 2 and the bytes go to the new peer.
    client.sock->connect("127.0.0.1", port);
    ASSERT_TRUE(WaitFor(loop(), [&] { return client.connected == 2 && server.size() == 2; }));
    EXPECT_TRUE(client.sock->send("again"));
    ASSERT_TRUE(WaitFor(loop(), [&] { return server.back().data == "again"; }));
    EXPECT_TRUE(server.front().data.empty());
}

TEST_F(QtTcpTest, ARequestNobodyAcceptsIsClosed) {
    acceptRequests = false;
    client.sock->connect("127.0.0.1", port);
    // The client only learns of the unaccepted request by being closed; it never reaches
    // onConnected.
    ASSERT_TRUE(WaitFor(loop(), [&] { return client.closed == 1; }));
    EXPECT_EQ(client.sock->state(), kSockClosing);
    EXPECT_TRUE(server.empty());
}

TEST_F(QtTcpTest, ListeningOnAPortInUseFails) {
    // The first listener still holds the port, so this one fails, says so, and leaves the first
    // one listening.
    auto second = platform->createTcpListener();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second->listen(port));
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(second->isListening());
    EXPECT_NE(console.find("cannot listen on port " + std::to_string(port)), std::string::npos);
    EXPECT_TRUE(listener->isListening());
}

}  // namespace
}  // namespace ps
