// The TCP client input against a loopback server on a free port.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ais_sentences.h"
#include "link_fixture.h"
#include "platform/application.h"

namespace {

using Names = std::vector<std::string>;

constexpr const char* kNotConnected = "Netwerk niet verbonden";
const std::string kStarted = std::string("Started TCP: ") + kNotConnected;
const std::string kConnected = "TCP connected : Netwerk verbonden";
const std::string kDisconnected = std::string("TCP disconnected : ") + kNotConnected;
const Names kStopConnected = {"OnTCPStateChange", "OnTCPDisconnected", "OnLog", "OnAfterStopTCP",
                              "OnLog"};

Names Texts(const std::vector<RecordedEvent>& aEvents) {
  Names texts;
  for (const auto& e : aEvents) texts.push_back(e.text);
  return texts;
}

class TCPLink : public LinkTest {
 protected:
  TCPLink() {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ComExceptions::SetHandler([this](const std::exception& e) { failures.push_back(e.what()); });
  }
  ~TCPLink() override { ComExceptions::SetHandler({}); }

  // Starts against the server and waits for the connection on both sides.
  QTcpSocket* Connect() {
    link.StartTCP("127.0.0.1", server.serverPort());
    if (!spinUntil([&] { return link.TCPStarted() && server.hasPendingConnections(); }))
      return nullptr;
    return server.nextPendingConnection();
  }

  // Writes aBytes from the server's side and waits until the link has read them
  // (every read ends with one pump).
  void Send(QTcpSocket* aPeer, const std::string& aBytes) {
    const std::size_t pumps = rec.Named("pump").size();
    aPeer->write(aBytes.data(), static_cast<qint64>(aBytes.size()));
    aPeer->flush();
    EXPECT_TRUE(spinUntil([&] { return rec.Named("pump").size() > pumps; }));
  }

  // The lines handed to the host once aCount have come, and a little later.
  Names Received(std::size_t aCount) {
    spinUntil([&] { return rec.Named("OnNMEAReceived").size() >= aCount; }, 1000);
    spinFor(20);
    return Texts(rec.Named("OnNMEAReceived"));
  }

  QTcpServer server;
  Names failures;  // what reached the event loop's exception handler
};

const std::string kGga = Gga("123519.00", "4807.0380", "01131.0000");
const std::string kRmc = Rmc("123520", "4807.0390", "01131.0010", "5.5", "84.4");
// The heading sentence with a talker of the vocabulary; the fixture's $HE
// talker is not one.
std::string GpHdt(const std::string& aHeading) { return "$GP" + Hdt(aHeading).substr(3); }
const std::string kHdt = GpHdt("10.0");

// Every piece of state that StartTCP resets is set to a non-default value first, so the checks
// below show the reset; fOldNMEADateTime is set too, to show that a start keeps it.
TEST_F(TCPLink, StartReportsTheConnectionInOrderAndStopReportsTheDisconnect) {
  link.ComPortLineError(nullptr, TLineErrors{leFrame});
  link.fTCPErrorEncountered = true;
  link.fOldLat = link.fOldLng = link.fOldSpeed = link.fOldCourse = link.fOldHeading = 1.0;
  link.fOldNMEADateTime = 45000.0;
  link.Timer.SetEnabled(false);
  rec.Clear();

  link.StartTCP("127.0.0.1", server.serverPort());
  // Right after the call only the lookup has been reported; the connecting and connected reports
  // come later, from the event loop.
  EXPECT_EQ(rec.Names(), (Names{"OnBeforeStartTCP", "OnTCPLookUp", "OnLog"}));
  EXPECT_EQ(rec.Logs(), Names{kStarted});
  EXPECT_FALSE(link.TCPStarted());
  EXPECT_TRUE(link.fTCPConnecting);
  EXPECT_FALSE(link.fTCPErrorEncountered);
  EXPECT_EQ(link.GetErrorCount(leFrame), 0);
  // Each of the five old values goes back to cUnassignedValue, while the old date and time is left
  // as it was.
  for (double old : {link.fOldLat, link.fOldLng, link.fOldSpeed, link.fOldCourse, link.fOldHeading})
    EXPECT_EQ(old, cUnassignedValue);
  EXPECT_EQ(link.fOldNMEADateTime, 45000.0);
  EXPECT_TRUE(link.Timer.Enabled());
  EXPECT_EQ(link.Timer.Interval(), cIntervalDefault);
  EXPECT_EQ(link.TCPHost(), "127.0.0.1");
  EXPECT_EQ(link.TCPPort(), server.serverPort());
  EXPECT_EQ(link.TCPAddress(), "");

  // ASSERT rather than EXPECT, because every check after this needs an open connection.
  ASSERT_TRUE(spinUntil([&] { return link.TCPStarted(); }));
  EXPECT_EQ(rec.Names(), (Names{"OnBeforeStartTCP", "OnTCPLookUp", "OnLog", "OnTCPConnecting",
                                "OnTCPStateChange", "OnTCPConnected", "OnLog"}));
  EXPECT_EQ(rec.Logs(), (Names{kStarted, kConnected}));
  EXPECT_EQ(rec.Named("OnTCPStateChange")[0].values, std::vector<double>{tcpConnected});
  // Events raised by the client socket carry ClientSocket as their sender; every other event
  // carries the link itself.
  for (const auto& e : rec.events) {
    const bool byClient =
        e.name == "OnTCPLookUp" || e.name == "OnTCPConnecting" || e.name == "OnTCPConnected";
    // The static_cast gives both arms of the conditional the same pointer type.
    EXPECT_EQ(e.sender, byClient ? static_cast<TObject*>(&link.ClientSocket) : &link) << e.name;
  }
  EXPECT_FALSE(link.fTCPConnecting);
  EXPECT_TRUE(link.fTCPConnected);
  EXPECT_EQ(link.TCPState(), tcpConnected);
  EXPECT_EQ(link.TCPAddress(), "");

  rec.Clear();
  link.StopTCP();
  // Stopping a connected link first reports the disconnect and only then the stop.
  EXPECT_EQ(rec.Names(), kStopConnected);
  EXPECT_EQ(rec.Logs(), (Names{kDisconnected, "TCP Stopped"}));
  EXPECT_EQ(rec.Named("OnTCPStateChange")[0].values, std::vector<double>{tcpDisconnected});
  EXPECT_EQ(rec.Named("OnTCPDisconnected")[0].sender, &link.ClientSocket);
  EXPECT_FALSE(link.TCPStarted());
  EXPECT_FALSE(link.Timer.Enabled());  // nothing else delivers
  EXPECT_TRUE(failures.empty());
}

// Each row lacks a host or a port; none of them may touch the socket, the timer, the error counts
// or the old values.
TEST_F(TCPLink, ArgumentsWithoutHostOrPortChangeNothing) {
  link.Timer.SetEnabled(false);
  link.ComPortLineError(nullptr, TLineErrors{leFrame});
  rec.Clear();
  // An empty host, a zero port and a negative port are all refused before any lookup.
  const std::pair<const char*, int> rows[] = {{"", 1001}, {"127.0.0.1", 0}, {"127.0.0.1", -1}};
  for (const auto& [host, port] : rows) {
    SCOPED_TRACE(std::string(host) + ":" + std::to_string(port));
    rec.Clear();
    link.StartTCP(host, port);
    EXPECT_EQ(rec.Names(), Names{"OnLog"});
    EXPECT_EQ(rec.Logs(),
              Names{std::string("Unable to start TCP. IP and/or Port empty. ") + kNotConnected});
    EXPECT_FALSE(link.fTCPConnecting);
    EXPECT_FALSE(link.ClientSocket.InUse());
    EXPECT_EQ(link.TCPHost(), "");
    EXPECT_EQ(link.TCPPort(), 0);
    EXPECT_FALSE(link.Timer.Enabled());
    // Still 1 from the frame error counted above, because a refused start does not reset the
    // counts the way a real start does.
    EXPECT_EQ(link.GetErrorCount(leFrame), 1);
    EXPECT_EQ(link.fOldLat, 0.0);
  }

  // A host of one blank passes the test; its lookup fails later, as a socket
  // error.
  rec.Clear();
  link.StartTCP(" ", server.serverPort());
  EXPECT_EQ(rec.Logs(), Names{kStarted});
  // The lookup failure arrives asynchronously, so the test waits for OnTCPError rather than
  // checking at once.
  EXPECT_TRUE(spinUntil([&] { return !rec.Named("OnTCPError").empty(); }));
  EXPECT_FALSE(link.ClientSocket.InUse());
}

TEST_F(TCPLink, APortOutOfRangeIsRefusedByTheClientToTheCaller) {
  rec.Clear();
  // 65536 is one past the largest TCP port. The client throws ESocketError out of StartTCP before
  // any event is recorded, and the stored port stays 0.
  EXPECT_THROW(link.StartTCP("127.0.0.1", 65536), ESocketError);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_FALSE(link.ClientSocket.InUse());
  EXPECT_EQ(link.TCPPort(), 0);

  // While connected, a new target is refused the same way; the connection
  // stays.
  ASSERT_NE(Connect(), nullptr);
  rec.Clear();
  // The port one above the server's own is a different target while connected, so it is refused in
  // the same way.
  EXPECT_THROW(link.StartTCP("127.0.0.1", server.serverPort() + 1), ESocketError);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(link.TCPStarted());
  // The same target opens nothing anew.
  link.StartTCP("127.0.0.1", server.serverPort());
  // The start log ends with the current state text, here the connected one rather than
  // kNotConnected.
  EXPECT_EQ(rec.Logs(), Names{"Started TCP: Netwerk verbonden"});
  EXPECT_TRUE(link.TCPStarted());
}

// The text is a stream of lines, however the reads cut it.
TEST_F(TCPLink, LinesAreTakenFromTheStreamWhereverTheReadsEnd) {
  // Each entry of writes goes out in its own Send, which waits until the link has read it, so the
  // read boundaries fall exactly between the entries.
  struct Row {
    const char* what;
    Names writes;
    Names received;
    Names logs;
  };
  // The logs name each sentence type with a "--" talker, whatever talker the line had.
  const Row rows[] = {
      {"two sentences in one read",
       {kGga + "\r\n" + kRmc + "\r\n"},
       {kGga, kRmc},
       {"Processed $--GGA", "Processed $--RMC"}},
      {"one sentence in two reads",
       {kGga.substr(0, 20), kGga.substr(20) + "\r\n"},
       {kGga},
       {"Processed $--GGA"}},
      {"one sentence in three reads, the line end alone",
       {kHdt.substr(0, 3), kHdt.substr(3), "\r\n"},
       {kHdt},
       {"Processed $--HDT"}},
      {"CR, LF, CR LF, blanks and empty lines",
       {"\n\r\n  " + kGga + " \r" + kHdt + "\n\n", "\t" + kRmc + "\r\n"},
       {kGga, kHdt, kRmc},
       {"Processed $--GGA", "Processed $--HDT", "Processed $--RMC"}},
      {"garbage and binary bytes are dropped silently",
       {"hello\r\n", std::string("\0\xff$\x01\x80", 5) + "\r\n", "GPGGA,1,2\r\n$GP\r\n",
        std::string("\xfe\xfe", 2) + kHdt + "\r\n", Hdt("10.0") + "\r\n", kGga + "\r\n"},
       {kGga},
       {"Processed $--GGA"}},
  };
  // Each row runs on a fresh connection that is stopped at the end, so no partial line carries
  // over into the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    rec.Clear();
    for (const std::string& w : row.writes) Send(peer, w);
    EXPECT_EQ(Received(row.received.size()), row.received);
    EXPECT_EQ(Texts(rec.Named("OnAfterProcessed")), row.received);
    EXPECT_EQ(rec.Logs(), row.logs);
    // Received lines are reported with the link as sender, not the client socket.
    for (const auto& e : rec.Named("OnNMEAReceived")) EXPECT_EQ(e.sender, &link);
    link.StopTCP();
  }
}

// The bound counts the bytes of a line without its line end; the rows probe it at exactly 4096 and
// at 4097.
TEST_F(TCPLink, AnOverlongLineIsDroppedOnceWithALogLineAndTheNextLineComesThrough) {
  using std::string;
  constexpr std::size_t max = 4096;
  // The log carries the whole length of the dropped line, not the bound, e.g. 3000 + 2000 + 5000 +
  // 1 = 10001 in the fourth row.
  auto dropped = [](std::size_t n) {
    return "Line of " + std::to_string(n) + " bytes dropped on TCP";
  };
  struct Row {
    const char* what;
    std::vector<string> writes;
    Names received;
    Names dropLogs;
  };
  // In the second row the LF that starts the second read belongs to the CR before it, so it does
  // not count toward the padded GGA line. That line is again exactly 4096 bytes and is kept, with
  // its trailing blanks trimmed. In the last row a lone CR ends each line, so each over-long line
  // gets its own log.
  const Row rows[] = {
      {"a tail of the bound is kept", {kGga + string(max - kGga.size(), ' '), "\r\n"}, {kGga}, {}},
      {"also after a CR LF whose LF comes in the next read",
       {kHdt + "\r", "\n" + kGga + string(max - kGga.size(), ' ') + "\r\n"},
       {kHdt, kGga},
       {}},
      {"one byte more is dropped",
       {kGga + string(max + 1 - kGga.size(), ' '), "\r\n" + kHdt + "\r\n"},
       {kHdt},
       {dropped(max + 1)}},
      {"logged once while it goes on over several reads",
       {string(3000, 'x'), string(2000, 'x'), string(5000, 'x'), "x\n" + kHdt + "\n"},
       {kHdt},
       {dropped(10001)}},
      {"a whole line in one read",
       {kGga + string(5000, ' ') + "\r\n" + kHdt + "\r\n"},
       {kHdt},
       {dropped(kGga.size() + 5000)}},
      {"each over-long line",
       {string(5000, 'x') + "\r" + string(4500, 'y') + "\r" + kHdt + "\r"},
       {kHdt},
       {dropped(5000), dropped(4500)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    rec.Clear();
    for (const string& w : row.writes) Send(peer, w);
    EXPECT_EQ(Received(row.received.size()), row.received);
    // Only the drop logs are compared; the "Processed" logs are left out here.
    Names dropLogs;
    for (const string& l : rec.Logs())
      if (l.find("dropped") != string::npos) dropLogs.push_back(l);
    EXPECT_EQ(dropLogs, row.dropLogs);
    link.StopTCP();
  }
}

TEST_F(TCPLink, ALineTooLongThatTheServerEndsByClosingIsLoggedWithItsWholeLength) {
  QTcpSocket* peer = Connect();
  ASSERT_NE(peer, nullptr);
  rec.Clear();
  // 6000 x's follow the HDT line in one read and 3000 more in the next, giving one unfinished line
  // of 9000 bytes.
  Send(peer, kHdt + "\r\n" + std::string(6000, 'x'));
  Send(peer, std::string(3000, 'x'));
  peer->disconnectFromHost();
  // The line never gets an end; the close ends it, and only then is its drop logged, with the full
  // 9000.
  ASSERT_TRUE(spinUntil([&] { return !link.TCPStarted(); }));
  Names dropLogs;
  for (const std::string& l : rec.Logs())
    if (l.find("dropped") != std::string::npos) dropLogs.push_back(l);
  EXPECT_EQ(dropLogs, Names{"Line of 9000 bytes dropped on TCP"});
  EXPECT_EQ(Texts(rec.Named("OnNMEAReceived")), Names{kHdt});
}

TEST_F(TCPLink, NothingOfAnEndedConnectionReachesTheNext) {
  QTcpSocket* peer = Connect();
  ASSERT_NE(peer, nullptr);
  Send(peer, "$GPGGA,123519.00,48");  // an unfinished line when the peer goes
  peer->disconnectFromHost();
  ASSERT_TRUE(spinUntil([&] { return !link.TCPStarted(); }));

  peer = Connect();
  ASSERT_NE(peer, nullptr);
  rec.Clear();
  Send(peer, kHdt + "\r\n");
  // The unfinished GGA piece must not be joined to the front of this line, otherwise the HDT would
  // not come through unchanged.
  EXPECT_EQ(Received(1), Names{kHdt});
}

TEST_F(TCPLink, ARefusedConnectionIsAnErrorWithoutADisconnect) {
  const quint16 port = server.serverPort();
  // Closing the listener leaves nothing on the port, so the connect attempt is refused.
  server.close();
  rec.Clear();
  link.StartTCP("127.0.0.1", port);
  ASSERT_TRUE(spinUntil([&] { return !rec.Named("OnTCPError").empty(); }));
  spinFor(20);

  // The log text has the form "Error <code>: <host> ( <port>)", with the blank inside the
  // parenthesis exactly as shown.
  EXPECT_EQ(rec.Logs(), (Names{kStarted, "Error " + std::to_string(ECONNREFUSED) +
                                             ": 127.0.0.1 ( " + std::to_string(port) + ")"}));
  // Only keeps just the named events, in order: an error and a state change, but no connected or
  // disconnected report.
  EXPECT_EQ(rec.Only({"OnTCPConnected", "OnTCPDisconnected", "OnTCPError", "OnTCPStateChange"}),
            (Names{"OnTCPError", "OnTCPStateChange"}));
  const RecordedEvent error = rec.Named("OnTCPError")[0];
  EXPECT_EQ(error.sender, &link);
  EXPECT_EQ(error.values, std::vector<double>{ECONNREFUSED});
  EXPECT_EQ(error.text, "Connect TCP Error");
  EXPECT_EQ(rec.Named("OnTCPStateChange")[0].values, std::vector<double>{tcpDisconnected});
  // The refused code is kept in fTCPComPortErrorCode even though the error passed to the client
  // was cleared.
  EXPECT_EQ(link.fTCPComPortErrorCode, ECONNREFUSED);
  EXPECT_FALSE(link.ClientSocket.InUse());
  EXPECT_TRUE(link.Timer.Enabled());  // the publication goes on
  EXPECT_FALSE(link.fTCPErrorEncountered);
  EXPECT_TRUE(failures.empty());  // the error was cleared: the client raised nothing

  // The attempt still counts as connecting, so a close cancels a running
  // detection.
  EXPECT_TRUE(link.fTCPConnecting);
  link.CloseTCP();
  EXPECT_TRUE(link.fCancelDetection);
}

TEST_F(TCPLink, AnErrorOnAnEstablishedConnectionReportsTheDisconnectToo) {
  ASSERT_NE(Connect(), nullptr);
  rec.Clear();
  int code = ECONNRESET;
  // The error handler is called directly, as if a receive on the open socket had failed with
  // ECONNRESET; the code is passed by reference.
  link.ClientSocketError(&link.ClientSocket, link.ClientSocket.Socket(), eeReceive, code);
  // Zeroing the code marks the error as handled, so the client raises nothing.
  EXPECT_EQ(code, 0);
  // The error log and error come first, then the disconnect sequence, then a second state change.
  EXPECT_EQ(rec.Names(), (Names{"OnLog", "OnTCPError", "OnTCPStateChange", "OnTCPDisconnected",
                                "OnLog", "OnTCPStateChange"}));
  EXPECT_EQ(rec.Named("OnTCPError")[0].text, "Receive TCP Error");
  // Logs()[0] is the error line, so the disconnect log is the second one.
  EXPECT_EQ(rec.Logs()[1], kDisconnected);
  EXPECT_EQ(link.TCPState(), tcpDisconnected);
  EXPECT_FALSE(link.TCPStarted());
}

TEST_F(TCPLink, ThePeerClosingIsADisconnectAloneAndThePublicationGoesOn) {
  QTcpSocket* peer = Connect();
  ASSERT_NE(peer, nullptr);
  rec.Clear();
  peer->disconnectFromHost();
  ASSERT_TRUE(spinUntil([&] { return !link.TCPStarted(); }));
  // The extra 20 ms shows that no late event, such as an error, follows the disconnect.
  spinFor(20);
  EXPECT_EQ(rec.Names(), (Names{"OnTCPStateChange", "OnTCPDisconnected", "OnLog"}));
  EXPECT_EQ(rec.Logs(), Names{kDisconnected});
  EXPECT_EQ(link.TCPState(), tcpDisconnected);
  EXPECT_TRUE(link.Timer.Enabled());
  EXPECT_TRUE(failures.empty());
}

TEST_F(TCPLink, AStopWhileConnectingEndsTheAttemptWithoutReports) {
  // The stop comes before the event loop runs, so the connection is never reported; a stop while
  // connecting reports no disconnect.
  link.StartTCP("127.0.0.1", server.serverPort());
  rec.Clear();
  link.StopTCP();
  EXPECT_EQ(rec.Names(), (Names{"OnAfterStopTCP", "OnLog"}));
  EXPECT_EQ(rec.Logs(), Names{"TCP Stopped"});
  EXPECT_FALSE(link.ClientSocket.InUse());
  EXPECT_FALSE(link.Timer.Enabled());
  // 100 ms gives any late connect report time to arrive; the list must stay unchanged.
  spinFor(100);
  EXPECT_EQ(rec.Names(), (Names{"OnAfterStopTCP", "OnLog"}));
  EXPECT_FALSE(link.TCPStarted());
}

TEST_F(TCPLink, AStopKeepsThePublicationWhileAnotherInputDelivers) {
  Pty gpsTerminal;
  // The pseudo-terminal's slave end is reached under the name COM3, so the GPS port can really
  // open.
  ASSERT_TRUE(ports.Link("COM3", gpsTerminal.SlavePath()));
  link.ComPortGPS.DeviceName = "\\\\.\\COM3";
  struct Row {
    const char* what;
    std::function<void()> set, reset;
    bool timerAfter;
  };
  // timerAfter is true exactly when another input still delivers after the stop, so the
  // publication timer must stay on.
  const Row rows[] = {
      {"nothing else", [] {}, [] {}, false},
      {"the GPS port is open", [&] { link.ComPortGPS.Open(); }, [&] { link.ComPortGPS.Close(); },
       true},
      {"a playback", [&] { link.SetGPSState(gpsPlaying); },
       [&] { link.SetGPSState(gpsDisconnected); }, true},
      {"a paused playback", [&] { link.SetGPSState(gpsPause); },
       [&] { link.SetGPSState(gpsDisconnected); }, true},
      {"track points", [&] { link.SetGPSState(gpsTrackProcessing); },
       [&] { link.SetGPSState(gpsDisconnected); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(Connect(), nullptr);
    row.set();
    rec.Clear();
    link.StopTCP();
    EXPECT_EQ(link.Timer.Enabled(), row.timerAfter);
    // Only filters out events of the other input, leaving exactly the sequence of a connected
    // stop.
    EXPECT_EQ(rec.Only({"OnTCPStateChange", "OnTCPDisconnected", "OnLog", "OnAfterStopTCP"}),
              kStopConnected);
    EXPECT_EQ(rec.Logs(), (Names{kDisconnected, "TCP Stopped"}));
    // Each row undoes its setting, so the next row starts with nothing else delivering.
    row.reset();
  }
}

TEST_F(TCPLink, DestroyingTheLinkReportsTheDisconnectToItsHandlers) {
  auto own = std::make_unique<TestLink>();
  TestLink* raw = own.get();  // own is empty while it goes
  TObject* client = &own->ClientSocket;
  Names heard;
  // The handlers record into heard, which outlives the link, so what the destructor reports can
  // still be checked after reset.
  own->OnTCPStateChange = [&](TObject*, TTCPState s) {
    heard.push_back("state " + TTCPStateHelper::ToString(s));
  };
  own->OnTCPDisconnected = [&](TObject* s) {
    heard.push_back(s == client ? "disconnected by the client" : "disconnected");
  };
  own->OnLog = [&](TObject*) { heard.push_back(raw->LogMsg()); };
  own->StartTCP("127.0.0.1", server.serverPort());
  ASSERT_TRUE(spinUntil([&] { return own->TCPStarted(); }));
  heard.clear();

  // Destroying the connected link runs the disconnect handlers: a state change whose text equals
  // kNotConnected, a disconnect sent by the client socket, then its log line.
  own.reset();
  EXPECT_EQ(heard,
            (Names{"state Netwerk niet verbonden", "disconnected by the client", kDisconnected}));
  spinFor(20);
  EXPECT_TRUE(failures.empty());
}

// A VDM pumps messages; what arrives in that pump, and the lines still waiting behind the VDM,
// are handled after it, in order.
TEST_F(TCPLink, LinesArrivingWhileALineIsHandledComeAfterIt) {
  QTcpSocket* peer = Connect();
  ASSERT_NE(peer, nullptr);
  // A Type1 report makes a VDM line, whose handling calls ProcessMessages and so reaches the hook
  // below.
  const std::string vdm = Type1Sentence(Type1Report{});
  const Names lines = {vdm, GpHdt("11.0"), GpHdt("12.0"), GpHdt("13.0")};
  bool nested = false;
  // On the first pump the hook writes two more lines and waits until the socket holds them unread,
  // so they arrive while the VDM is being handled. The nested flag makes it act once, even if it
  // is called again while it waits.
  Application::SetProcessMessagesHook([&] {
    if (nested) return;
    nested = true;
    const std::string more = lines[2] + "\r\n" + lines[3] + "\r\n";
    peer->write(more.data(), static_cast<qint64>(more.size()));
    peer->flush();
    TCustomWinSocket* socket = link.ClientSocket.Socket();
    const int before = socket->ReceiveLength();
    ASSERT_TRUE(spinUntil(
        [&] { return socket->ReceiveLength() == before + static_cast<int>(more.size()); }));
  });
  rec.Clear();
  const std::string first = lines[0] + "\r\n" + lines[1] + "\r\n";
  peer->write(first.data(), static_cast<qint64>(first.size()));
  peer->flush();
  // All four lines must come through in the order written: the VDM, the HDT behind it, then the
  // two written during the pump.
  ASSERT_TRUE(spinUntil([&] { return rec.Named("OnNMEAReceived").size() >= lines.size(); }));
  EXPECT_TRUE(nested);
  EXPECT_EQ(Texts(rec.Named("OnNMEAReceived")), lines);
  EXPECT_EQ(Texts(rec.Named("OnAfterProcessed")), lines);
  // Exactly one target comes from the VDM.
  EXPECT_EQ(rec.Named("OnTargetReceived").size(), 1u);
}

TEST_F(TCPLink, AStopWhileLinesAreHandledDropsTheRest) {
  QTcpSocket* peer = Connect();
  ASSERT_NE(peer, nullptr);
  // The recording handler is kept and wrapped, so the first line is still recorded before the
  // stop.
  const auto record = link.OnNMEAReceived;
  link.OnNMEAReceived = [&](TObject* s, std::string t) {
    record(s, t);
    // Stopping inside the handler of the first line leaves the RMC and HDT of the same read
    // unhandled.
    link.StopTCP();
  };
  rec.Clear();
  Send(peer, kGga + "\r\n" + kRmc + "\r\n" + kHdt + "\r\n");
  spinFor(20);
  EXPECT_EQ(Texts(rec.Named("OnNMEAReceived")), Names{kGga});
  // The line in hand is still processed; nothing after it.
  EXPECT_EQ(Texts(rec.Named("OnAfterProcessed")), Names{kGga});
  EXPECT_FALSE(link.ClientSocket.InUse());
}

}  // namespace
