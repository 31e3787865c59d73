// TClientSocket against a loopback server on a free port.

#include <gtest/gtest.h>
#include <netdb.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "platform/client_socket.h"
#include "platform/comport.h"
#include "serial_test_support.h"

namespace {

using Reports = std::vector<std::string>;

// Formats an error the same way the OnError handler records it and the way the tests expect it, so
// reports compare as plain strings; the kind is printed as its integer value.
std::string errorReport(TErrorEvent aKind, int aCode) {
  return "error " + std::to_string(aKind) + "/" + std::to_string(aCode);
}

// A server on 127.0.0.1, and a client whose handlers record their reports in order, checking
// the sender, the connection and Active on the way.
class ClientSocket : public ::testing::Test {
 protected:
  ClientSocket() {
    // Port 0 lets the system pick a free port, and the client is made only after listen so that
    // serverPort is known.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ComExceptions::SetHandler([this](const std::exception& e) {
      const auto* socketError = dynamic_cast<const ESocketError*>(&e);
      // A code of -1 marks an exception that reached the handler but was not an ESocketError.
      failures.push_back(socketError ? socketError->ErrorCode : -1);
    });
    client = makeClient();
  }
  // Clears the handler so that no later test pushes into this fixture's failures after it is gone.
  ~ClientSocket() override { ComExceptions::SetHandler({}); }

  std::unique_ptr<TClientSocket> makeClient() {
    auto c = std::make_unique<TClientSocket>();
    TClientSocket* raw = c.get();
    // Makes a handler that records aWhat and checks that Active has the value that event should
    // see: false for lookup, connecting and disconnect, true for connect.
    auto record = [this, raw](const char* aWhat, bool aActive) {
      return [this, raw, aWhat, aActive](TObject* sender, TCustomWinSocket* socket) {
        EXPECT_EQ(sender, raw);
        EXPECT_EQ(socket, raw->Socket());
        EXPECT_EQ(raw->Active(), aActive) << aWhat;
        reports.push_back(aWhat);
        // afterReport lets a test act, for example by throwing, right after a given report is
        // recorded.
        if (afterReport) afterReport(aWhat);
      };
    };
    c->OnLookup = record("lookup", false);
    c->OnConnecting = record("connecting", false);
    c->OnConnect = record("connect", true);
    c->OnDisconnect = record("disconnect", false);
    c->OnRead = [this, raw](TObject* sender, TCustomWinSocket* socket) {
      EXPECT_EQ(sender, raw);
      EXPECT_EQ(socket, raw->Socket());
      EXPECT_TRUE(raw->Active());
      // The "read " prefix is five characters, and EachReadGivesEveryByteThatArrived strips
      // exactly that many to rebuild the received bytes.
      reports.push_back("read " + socket->ReceiveText());
      if (afterRead) afterRead();
    };
    c->OnError = [this, raw](TObject* sender, TCustomWinSocket* socket, TErrorEvent kind,
                             int& code) {
      EXPECT_EQ(sender, raw);
      EXPECT_EQ(socket, raw->Socket());
      reports.push_back(errorReport(kind, code));
      // Zeroing the code keeps the failure out of ComExceptions;
      // AFailedAttemptIsAnErrorWithItsKindAndCode expects a code left set to arrive there as an
      // ESocketError.
      if (clearErrorCode) code = 0;
      if (closeOnError) raw->SetActive(false);
    };
    c->SetHost("127.0.0.1");
    c->SetPort(server.serverPort());
    return c;
  }

  // Opens, waits for the connect report and the server's side of the connection.
  QTcpSocket* connect() {
    client->Open();
    // Waits for both the client's Active and the server's side, because the server may see the
    // connection at a different moment than the client reports it; nullptr on timeout.
    if (!spinUntil([&] { return client->Active() && server.hasPendingConnections(); }))
      return nullptr;
    return server.nextPendingConnection();
  }

  static void send(QTcpSocket* aPeer, const std::string& aBytes) {
    aPeer->write(aBytes.data(), static_cast<qint64>(aBytes.size()));
    aPeer->flush();
  }

  bool spinUntilReported(const std::string& aReport) {
    // Only the last report counts, so an earlier report with the same text does not end the wait.
    return spinUntil([&] { return !reports.empty() && reports.back() == aReport; });
  }

  QTcpServer server;
  Reports reports;
  std::vector<int> failures;   // codes of ESocketErrors that reached ComExceptions
  bool clearErrorCode = true;  // as the receiver link does
  bool closeOnError = true;
  std::function<void(const std::string&)> afterReport;
  std::function<void()> afterRead;
  std::unique_ptr<TClientSocket> client;  // last: it goes first, while the recorder is there
};

// The reports of a successful open, in the order they come.
const Reports kConnected = {"lookup", "connecting", "connect"};

// aHead is taken by value, so the tail is appended to a copy and the caller's list is unchanged.
Reports concat(Reports aHead, const Reports& aTail) {
  aHead.insert(aHead.end(), aTail.begin(), aTail.end());
  return aHead;
}

}  // namespace

// When a host is given, the lookup is reported inside Open. When an address is given, no lookup is
// reported, even if the host would not resolve. Connecting and connect only come once the event
// loop runs.
TEST_F(ClientSocket, OpenReportsTheLookupAtOnceAndTheRestFromTheEventLoop) {
  struct Row {
    const char* host;
    const char* address;
    Reports insideOpen;
  };
  const Row rows[] = {
      {"127.0.0.1", "", {"lookup"}},
      {"localhost", "", {"lookup"}},
      {"", "127.0.0.1", {}},
      {"no.such.host.invalid", "127.0.0.1", {}},  // the address wins; no lookup
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host + std::string("|") + row.address);
    reports.clear();
    client->SetHost(row.host);
    client->SetAddress(row.address);
    client->Open();
    EXPECT_EQ(reports, row.insideOpen);
    EXPECT_FALSE(client->Active());
    EXPECT_FALSE(client->Socket()->Connected());
    ASSERT_TRUE(spinUntil([&] { return client->Active(); }));
    EXPECT_TRUE(client->Socket()->Connected());
    EXPECT_EQ(reports, concat(row.insideOpen, {"connecting", "connect"}));

    // A second Open and SetActive(true) while connected must add no reports; the 50 ms spin gives
    // any stray report time to show.
    client->Open();  // no effect while connected
    client->SetActive(true);
    spinFor(50);
    EXPECT_EQ(reports, concat(row.insideOpen, {"connecting", "connect"}));
    client->Close();
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(ClientSocket, EachReadGivesEveryByteThatArrived) {
  QTcpSocket* peer = connect();
  ASSERT_NE(peer, nullptr);
  // The second block is built with an explicit length of 26 so that the NUL and the bytes after it
  // are kept; the third is larger than a single system read, so it arrives in several read
  // reports.
  const std::string blocks[] = {
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
      std::string("8-bit \xE9\xFF and a NUL \0 kept", 26),
      std::string(70000, 'x'),  // more than one read of the system's
  };
  for (const std::string& block : blocks) {
    SCOPED_TRACE(block.substr(0, 12));
    reports.clear();
    send(peer, block);
    std::string received;
    // Rebuilds the received bytes from every report on each poll. The wait ends at the block's
    // size or more, so any surplus shows as a mismatch below.
    EXPECT_TRUE(spinUntil([&] {
      received.clear();
      for (const std::string& r : reports) received += r.substr(5);
      return received.size() >= block.size();
    }));
    EXPECT_EQ(received, block);
    for (const std::string& r : reports) EXPECT_EQ(r.rfind("read ", 0), 0u);
  }
  // After all blocks, every byte has been taken by the handler.
  EXPECT_EQ(client->Socket()->ReceiveLength(), 0);
}

TEST_F(ClientSocket, APeerThatClosesGivesTheDisconnectAlone) {
  QTcpSocket* peer = connect();
  ASSERT_NE(peer, nullptr);
  send(peer, "last words");
  peer->disconnectFromHost();
  // The data sent before the close is read first, then the disconnect comes, with no error report;
  // the 100 ms spin lets any late report show.
  EXPECT_TRUE(spinUntilReported("disconnect"));
  spinFor(100);
  EXPECT_EQ(reports, concat(kConnected, {"read last words", "disconnect"}));
  EXPECT_FALSE(client->Active());
  EXPECT_TRUE(failures.empty());

  reports.clear();
  peer = connect();  // the client opens again after the peer's close
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(reports, kConnected);
}

TEST_F(ClientSocket, AFailedAttemptIsAnErrorWithItsKindAndCode) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  // Listening and then closing leaves a port with no listener, so a connect to it is refused with
  // ECONNREFUSED.
  const int refusingPort = closed.serverPort();
  closed.close();

  struct Row {
    const char* what;
    const char* host;
    TErrorEvent kind;
    int code;
    bool connecting;  // the address was known: the connecting report comes first
    bool resolverAsked = false;
  };
  const Row rows[] = {
      {"refused", "127.0.0.1", eeConnect, ECONNREFUSED, true},
      {"a blank host", " ", eeLookup, EAI_NONAME, false},
      {"no host", "", eeLookup, EAI_NONAME, false},
      {"a name that never resolves", "nonexistent.invalid", eeLookup, EAI_NONAME, false, true},
  };
  struct Answer {
    bool clear;
    bool close;
  };
  // The handler's three answers: clear the code and close, clear only, or keep the code set
  // without closing.
  const Answer answers[] = {{true, true}, {true, false}, {false, false}};
  for (const Row& row : rows) {
    const Reports expected = row.connecting
                                 ? Reports{"lookup", "connecting", errorReport(row.kind, row.code)}
                                 : Reports{"lookup", errorReport(row.kind, row.code)};
    for (const Answer& answer : answers) {
      SCOPED_TRACE(std::string(row.what) + (answer.clear ? ", cleared" : ", kept") +
                   (answer.close ? ", closed" : ""));
      reports.clear();
      failures.clear();
      clearErrorCode = answer.clear;
      closeOnError = answer.close;
      client->SetHost(row.host);
      client->SetPort(refusingPort);
      client->Open();
      // Only the row that actually asks the resolver is skipped on timeout; for the other rows a
      // timeout shows up as a mismatch in the check that follows.
      if (!spinUntil([&] { return reports.size() >= expected.size(); }, 5000) && row.resolverAsked)
        GTEST_SKIP() << "the resolver gives no answer here in time";
      spinFor(50);
      EXPECT_EQ(reports, expected);
      EXPECT_FALSE(client->Active());
      // With the code cleared nothing reaches ComExceptions; with it kept, exactly that code does,
      // once.
      EXPECT_EQ(failures, answer.clear ? std::vector<int>{} : std::vector<int>{row.code})
          << "a code left set is raised";
    }
  }
}

TEST_F(ClientSocket, CloseEndsAtOnceAndNothingOfTheOldConnectionFollows) {
  struct Row {
    const char* what;
    bool connectFirst;
    bool peerSendsFirst;
    bool viaActive;
    Reports afterClose;
  };
  const Row rows[] = {
      {"connected", true, false, false, concat(kConnected, {"disconnect"})},
      {"connected, by Active", true, false, true, concat(kConnected, {"disconnect"})},
      {"connected, data on the way", true, true, false, concat(kConnected, {"disconnect"})},
      {"still connecting", false, false, false, {"lookup"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    reports.clear();
    QTcpSocket* peer = nullptr;
    if (row.connectFirst) {
      peer = connect();
      ASSERT_NE(peer, nullptr);
      if (row.peerSendsFirst) {
        send(peer, "too late");
        // Makes sure "too late" has left the peer before the close, so a read report after Close
        // would show here.
        ASSERT_TRUE(peer->waitForBytesWritten(1000) || peer->bytesToWrite() == 0);
      }
    } else {
      client->Open();
    }
    if (row.viaActive)
      client->SetActive(false);
    else
      client->Close();
    // Close reports the disconnect before it returns. An attempt that is still connecting ends
    // with only the lookup, with no disconnect or error report.
    EXPECT_EQ(reports, row.afterClose);
    EXPECT_FALSE(client->Active());
    spinFor(100);
    EXPECT_EQ(reports, row.afterClose);
    if (peer) {
      EXPECT_TRUE(spinUntil([&] { return peer->state() != QAbstractSocket::ConnectedState; }))
          << "the peer sees the close";
    }
    client->Close();  // no effect when closed
    EXPECT_EQ(reports, row.afterClose);
    while (server.hasPendingConnections()) delete server.nextPendingConnection();
  }

  reports.clear();
  // The refusal for this port would come from the event loop, but Close comes first, so only the
  // lookup is reported and nothing reaches ComExceptions.
  QTcpServer closed;  // an attempt that would be refused, closed before the refusal comes
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  client->SetPort(closed.serverPort());
  closed.close();
  client->Open();
  client->Close();
  spinFor(100);
  EXPECT_EQ(reports, Reports{"lookup"});
  EXPECT_TRUE(failures.empty());
}

TEST_F(ClientSocket, DestroyingAConnectedClientReportsTheDisconnectToHandlersStillThere) {
  struct Row {
    const char* what;
    bool connectFirst;
    bool clearHandlers;
    Reports expected;
  };
  const Row rows[] = {
      {"connected", true, false, concat(kConnected, {"disconnect"})},
      {"connected, handlers cleared first", true, true, kConnected},
      {"still connecting", false, false, {"lookup"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Thirty rounds run each case at slightly different timings relative to the socket's events.
    for (int round = 0; round < 30; ++round) {
      reports.clear();
      client = makeClient();
      if (row.connectFirst) {
        QTcpSocket* peer = connect();
        ASSERT_NE(peer, nullptr);
        send(peer, "unread");
        // The peer belongs to the server. Detaching it and using deleteLater frees it on the next
        // pass of the event loop, during spinFor below.
        peer->setParent(nullptr);
        peer->deleteLater();
      } else {
        client->Open();
      }
      // With OnDisconnect cleared, destruction reports nothing beyond the connect.
      if (row.clearHandlers) client->OnDisconnect = nullptr;
      client.reset();
      // The unread "unread" data must not produce a read report while the client is destroyed.
      ASSERT_EQ(reports, row.expected) << "round " << round;
      spinFor(5);
    }
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(ClientSocket, ReadHandlersThatPumpOrCloseGetWhatTheyShould) {
  struct Row {
    const char* what;
    std::function<void(QTcpSocket* peer)> onFirstRead;
    Reports expected;
  };
  const Row rows[] = {
      {"closes the client",
       [&](QTcpSocket* peer) {
         send(peer, "never seen");
         // Closing inside the read handler ends delivery, so "never seen" is never read, and the
         // disconnect comes from the Close itself.
         client->Close();
       },
       concat(kConnected, {"read first", "disconnect"})},
      {"pumps while more arrives",
       [&](QTcpSocket* peer) {
         send(peer, "second");
         // The handler pumps the event loop until "second" is waiting and then returns without
         // reading it; the expected reports show it delivered by a later read.
         spinUntil([&] { return client->Socket()->ReceiveLength() > 0; }, 2000);
       },
       concat(kConnected, {"read first", "read second"})},
      {"pumps while more arrives and the peer closes",
       [&](QTcpSocket* peer) {
         send(peer, "second");
         peer->disconnectFromHost();
         // The peer closes during the pump, and the disconnect is still reported after the read of
         // "second".
         spinUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 2000);
         spinFor(50);
       },
       concat(kConnected, {"read first", "read second", "disconnect"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    reports.clear();
    client = makeClient();
    QTcpSocket* peer = connect();
    ASSERT_NE(peer, nullptr);
    bool first = true;
    // The first flag makes onFirstRead run only on the first read.
    afterRead = [&] {
      if (!first) return;
      first = false;
      row.onFirstRead(peer);
    };
    send(peer, "first");
    EXPECT_TRUE(spinUntil([&] { return reports.size() >= row.expected.size(); }));
    spinFor(100);
    EXPECT_EQ(reports, row.expected);
    afterRead = nullptr;
    client->Close();
  }
  EXPECT_TRUE(failures.empty());
}

// The first call reads nothing and pumps until "more" is waiting as well (more than the 5 bytes of
// "first"). The next call then gets both as one text, "firstmore".
TEST_F(ClientSocket, AReadHandlerThatReadsNothingIsCalledAgainForWhatCameDuringItsPump) {
  QTcpSocket* peer = connect();
  ASSERT_NE(peer, nullptr);
  std::vector<std::string> calls;
  client->OnRead = [&](TObject*, TCustomWinSocket* socket) {
    if (!calls.empty()) {
      calls.push_back(socket->ReceiveText());
      return;
    }
    calls.push_back("");
    send(peer, "more");
    spinUntil([&] { return socket->ReceiveLength() > 5; }, 2000);
  };
  send(peer, "first");
  EXPECT_TRUE(spinUntil([&] { return calls.size() >= 2; }));
  spinFor(50);
  EXPECT_EQ(calls, (std::vector<std::string>{"", "firstmore"}));
}

// While connecting or connected, a change of host, address, port or client type throws an
// ESocketError with code 0 and a message. Setting the same host or port is allowed. The target
// stays as it was in every case.
TEST_F(ClientSocket, TheTargetCannotChangeWhileInUse) {
  struct Row {
    const char* what;
    std::function<void(TClientSocket&)> change;
    bool isChange;
  };
  const Row rows[] = {
      {"another host", [](TClientSocket& c) { c.SetHost("10.0.0.1"); }, true},
      {"an address", [](TClientSocket& c) { c.SetAddress("10.0.0.1"); }, true},
      {"another port", [](TClientSocket& c) { c.SetPort(c.Port() + 1); }, true},
      {"a blocking client", [](TClientSocket& c) { c.SetClientType(ctBlocking); }, true},
      {"the same host", [](TClientSocket& c) { c.SetHost("127.0.0.1"); }, false},
      {"the same port", [](TClientSocket& c) { c.SetPort(c.Port()); }, false},
  };
  const int port = client->Port();
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "connecting");
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      if (connected)
        ASSERT_NE(connect(), nullptr);
      else
        client->Open();
      if (row.isChange) {
        try {
          row.change(*client);
          ADD_FAILURE() << "changed";
        } catch (const ESocketError& e) {
          EXPECT_EQ(e.ErrorCode, 0);
          EXPECT_FALSE(e.Message().empty());
        }
      } else {
        EXPECT_NO_THROW(row.change(*client));
      }
      EXPECT_EQ(client->Host(), "127.0.0.1");
      EXPECT_EQ(client->Address(), "");
      EXPECT_EQ(client->Port(), port);
      EXPECT_EQ(client->ClientType(), ctNonBlocking);
      client->Close();
    }
  }

  // A port of 65536 or -1 is rejected even while closed.
  EXPECT_THROW(client->SetPort(65536), ESocketError);
  EXPECT_THROW(client->SetPort(-1), ESocketError);
  // A blocking client type is accepted while closed, but Open then throws without any report and
  // the client stays inactive.
  client->SetClientType(ctBlocking);  // closed: taken
  reports.clear();
  EXPECT_THROW(client->Open(), ESocketError);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(client->Active());
}

// Exceptions thrown from the lookup or disconnect handlers, which run inside Open or Close, reach
// the caller. Those thrown from connecting or connect run from the event loop, so they go to
// ComExceptions, the connection still completes, and Close reports the disconnect.
TEST_F(ClientSocket, AHandlersExceptionReachesTheCallerOrComExceptions) {
  struct Row {
    const char* report;
    bool fromOpenOrClose;  // else from the event loop
    Reports expected;
  };
  const Row rows[] = {
      {"lookup", true, {"lookup"}},
      {"connecting", false, concat(kConnected, {"disconnect"})},
      {"connect", false, concat(kConnected, {"disconnect"})},
      {"disconnect", true, concat(kConnected, {"disconnect"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.report);
    reports.clear();
    failures.clear();
    client = makeClient();
    afterReport = [&](const std::string& what) {
      if (what == row.report) throw std::runtime_error("handler failed");
    };
    bool thrown = false;
    try {
      client->Open();
      EXPECT_TRUE(spinUntil([&] { return client->Active(); }));
      client->Close();
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    spinFor(50);
    EXPECT_EQ(thrown, row.fromOpenOrClose);
    // -1 because a std::runtime_error is not an ESocketError.
    EXPECT_EQ(failures, row.fromOpenOrClose ? std::vector<int>{} : std::vector<int>{-1});
    EXPECT_EQ(reports, row.expected);
    EXPECT_FALSE(client->Active());
    afterReport = nullptr;
    while (server.hasPendingConnections()) delete server.nextPendingConnection();
  }
}
