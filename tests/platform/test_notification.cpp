/*
 * Checks how TNotificationCenter shows alerts through the org.freedesktop.Notifications D-Bus
 * interface. Most tests start a dbus-daemon private to the process and register a recording object
 * as the service on a second connection. The center then calls it over a client connection, and
 * the event loop must run before the call arrives and before the center handles the reply. Other
 * tests give the center a bus with no service, or one that failed to connect, and expect the alert
 * in its log sink or, by default, in Qt's info log. A last test checks the fields of a created
 * notification against a pinned clock.
 */
#include "platform/notification.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "test_clock.h"

namespace {

const QString kName = QStringLiteral("Device alert");
// Diacritics, the ij ligature, a sign outside Latin-1 and one outside the BMP.
const QString kDutchBody = QStringLiteral(
    "Verbinding met GPS is gemaakt (op port COM3): coördinaten geïnterpreteerd, "
    "café op 52° N, ĳsbaan, € 5 — ⚓ 🚢");

// processEvents returns after at most 20 ms, so the deadline is checked even when no event comes.
bool spinUntil(const std::function<bool()>& aDone, int aMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!aDone() && t.elapsed() < aMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return aDone();
}

// A dbus-daemon of this test process alone, so parallel tests never share names.
class PrivateBus {
 public:
  PrivateBus() {
    // Without dbus-daemon on the path, m_found stays false and the fixture skips its tests.
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (exe.isEmpty()) return;
    m_found = true;
    m_daemon.setProgram(exe);
    // --nofork keeps the daemon a child that the QProcess can stop. --print-address=1 writes the
    // bus address to standard output, read below as the first line.
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    m_daemon.setStandardErrorFile(QProcess::nullDevice());  // a harmless fd-limit complaint
    // Dies with the test process, even when the test crashes.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) return;
    // Waits until a whole line is there or a 5-second wait brings nothing. An empty address is
    // then reported by SetUp.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
  }
  ~PrivateBus() {
    // The named connections are dropped before the daemon stops.
    for (const QString& name : m_names) QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    // terminate is tried first; kill follows if the daemon is still running after 5 s.
    if (!m_daemon.waitForFinished(5000)) {
      m_daemon.kill();
      m_daemon.waitForFinished(5000);
    }
  }
  // The object owns a running process, so it cannot be copied.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Found() const { return m_found; }
  const QString& Address() const { return m_address; }

  QDBusConnection Connect(const QString& aName) {
    // The name is kept so the destructor can disconnect it.
    m_names << aName;
    return QDBusConnection::connectToBus(m_address, aName);
  }

 private:
  QProcess m_daemon;
  QString m_address;
  QStringList m_names;
  bool m_found = false;
};

// The arguments of one Notify call, in the order the interface method takes them.
struct NotifyCall {
  QString app;
  uint replaces;
  QString icon, summary, body;
  QStringList actions;
  QVariantMap hints;
  int expire;
};

}  // namespace

// Records what a desktop would be asked to show.
class RecordingNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // Filled by Notify, in the order the calls arrive.
  std::vector<NotifyCall> calls;

 public slots:
  // Exported by ExportAllSlots under the interface named in Q_CLASSINFO. The id handed back is the
  // call count, so 1, 2, … and never 0.
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int expire) {
    calls.push_back({app, replaces, icon, summary, body, actions, hints, expire});
    return uint(calls.size());
  }
};

namespace {

class NotificationOnPrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_bus.Found()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_FALSE(m_bus.Address().isEmpty()) << "dbus-daemon gave no address";
    // The connection the center sends on; the service gets a connection of its own in
    // StartService.
    m_client = m_bus.Connect(QStringLiteral("quaybench-client"));
    ASSERT_TRUE(m_client.isConnected()) << m_client.lastError().message().toStdString();
  }

  // The recorder answers on its own connection, from this thread: nothing reaches it until the
  // event loop runs.
  void StartService() {
    QDBusConnection service = m_bus.Connect(QStringLiteral("quaybench-service"));
    ASSERT_TRUE(service.isConnected());
    // The object at the standard path and the standard name claimed together route calls to the
    // service into the recorder.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                       &m_recorder, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }

  std::unique_ptr<TNotificationCenter> MakeCenter() {
    auto center = std::make_unique<TNotificationCenter>(m_client);
    // Log lines are captured so each test can check that nothing, or exactly what, was logged.
    center->LogSink = [this](const QString& aLine) { m_log << aLine; };
    return center;
  }

  // Declared first, so it is destroyed last, after the connection handles and the recorder.
  PrivateBus m_bus;
  // QDBusConnection needs a name to be built; an empty one is given here and SetUp assigns the
  // client connection.
  QDBusConnection m_client{QString()};
  RecordingNotifications m_recorder;
  QStringList m_log;
};

TEST_F(NotificationOnPrivateBus, DeliversTheAlertWithItsDutchTextIntact) {
  StartService();
  auto center = MakeCenter();
  center->CreateAndPresent(kName, kDutchBody);
  // PendingCount falls to 0 once the reply is handled, and only then is the recording complete.
  ASSERT_TRUE(spinUntil([&] { return center->PendingCount() == 0; }));

  ASSERT_EQ(m_recorder.calls.size(), 1u);
  const NotifyCall& call = m_recorder.calls.front();
  EXPECT_EQ(call.app, QStringLiteral("Quaybench"));
  // Under the notification interface, replaces 0 asks for a new notification, expire -1 leaves the
  // timeout to the server, and no actions are offered.
  EXPECT_EQ(call.replaces, 0u);
  EXPECT_EQ(call.summary, kName);
  EXPECT_EQ(call.body, kDutchBody);
  EXPECT_TRUE(call.actions.isEmpty());
  EXPECT_EQ(call.expire, -1);
  // A successful delivery logs nothing.
  EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

TEST_F(NotificationOnPrivateBus, ReturnsBeforeTheServiceHasAnswered) {
  StartService();
  auto center = MakeCenter();
  center->CreateAndPresent(kName, QStringLiteral("Eerste"));
  center->CreateAndPresent(kName, QStringLiteral("Tweede"));

  // Calls go out without waiting: no event loop has run yet, so the recorder has seen neither call
  // and both are still awaiting replies.
  EXPECT_TRUE(m_recorder.calls.empty());
  EXPECT_EQ(center->PendingCount(), 2);

  ASSERT_TRUE(spinUntil([&] { return center->PendingCount() == 0; }));
  ASSERT_EQ(m_recorder.calls.size(), 2u);
  // Answered in the order sent.
  EXPECT_EQ(m_recorder.calls[0].body, QStringLiteral("Eerste"));
  EXPECT_EQ(m_recorder.calls[1].body, QStringLiteral("Tweede"));
  EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(NotificationOnPrivateBus, AnAnswerAfterTheCenterIsGoneIsDropped) {
  StartService();
  auto gone = MakeCenter();
  gone->CreateAndPresent(kName, QStringLiteral("Onbeantwoord"));
  // The center is destroyed with its call unanswered. The reply that comes later must be dropped
  // without a log line or a crash.
  gone.reset();

  // Answers to one caller keep their order, so once the later one is handled the earlier one,
  // whose center is gone, has come in too.
  auto later = MakeCenter();
  later->CreateAndPresent(kName, QStringLiteral("Later"));
  ASSERT_TRUE(spinUntil([&] { return later->PendingCount() == 0; }));
  // Both calls reached the service, the orphaned one included.
  EXPECT_EQ(m_recorder.calls.size(), 2u);
  EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(NotificationOnPrivateBus, WithoutAServiceTheAlertIsLogged) {
  // StartService is not called, so the bus answers ServiceUnknown and the center logs the alert
  // along with the error name.
  auto center = MakeCenter();
  center->CreateAndPresent(kName, kDutchBody);
  ASSERT_TRUE(spinUntil([&] { return center->PendingCount() == 0; }));

  ASSERT_EQ(m_log.size(), 1);
  EXPECT_TRUE(m_log[0].startsWith(kName + QStringLiteral(": ") + kDutchBody))
      << m_log[0].toStdString();
  EXPECT_TRUE(m_log[0].contains(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")))
      << m_log[0].toStdString();
}

// A bus address whose socket does not exist: the connection never comes up.
class NotificationWithoutBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The socket path lies in a fresh temporary directory, so it cannot exist and the connection
    // fails at once.
    m_bus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")), kConnection);
    ASSERT_FALSE(m_bus.isConnected());
  }
  // Removes the named connection so the next test opens it anew instead of getting this failed one
  // back.
  void TearDown() override { QDBusConnection::disconnectFromBus(kConnection); }

  const QString kConnection = QStringLiteral("quaybench-no-bus");
  QTemporaryDir m_dir;
  QDBusConnection m_bus{QString()};
};

TEST_F(NotificationWithoutBus, TheAlertIsLoggedAtOnce) {
  TNotificationCenter center(m_bus);
  QStringList log;
  center.LogSink = [&](const QString& aLine) { log << aLine; };
  // With no connection the alert is logged inside the call itself, and nothing is left pending.
  center.CreateAndPresent(kName, kDutchBody);

  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith(kName + QStringLiteral(": ") + kDutchBody)) << log[0].toStdString();
  EXPECT_EQ(center.PendingCount(), 0);
}

// Globals, because a QtMessageHandler is a plain function pointer and the lambda below can capture
// nothing.
QtMsgType g_lastType;
QString g_lastMessage;

TEST_F(NotificationWithoutBus, TheDefaultLogIsQtInfo) {
  TNotificationCenter center(m_bus);
  g_lastMessage.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType aType, const QMessageLogContext&, const QString& aText) {
        g_lastType = aType;
        g_lastMessage = aText;
      });
  center.CreateAndPresent(kName, kDutchBody);
  // The previous handler goes back straight after the call, so later messages reach it again.
  qInstallMessageHandler(previous);

  // With no LogSink set, the center logs through Qt at info level.
  EXPECT_EQ(g_lastType, QtInfoMsg);
  EXPECT_TRUE(g_lastMessage.startsWith(kName + QStringLiteral(": ") + kDutchBody))
      << g_lastMessage.toStdString();
}

TEST(NotificationCreate, CarriesNameBodyAndTheClocksNowInLocalTime) {
  // The FireDate expected in UTC equals the values given to PinnedClock, so the center takes its
  // current time from that clock and hands it out as local time.
  const PinnedClock clock(2026, 7, 1, 10, 30, 15, 250);
  // A connection under an unused name that is never opened: creating a notification is expected
  // not to need the bus.
  TNotificationCenter center(QDBusConnection(QStringLiteral("quaybench-unused")));

  const TNotification n = center.CreateNotification(kName, kDutchBody);
  EXPECT_EQ(n.Name, kName);
  EXPECT_EQ(n.AlertBody, kDutchBody);
  EXPECT_EQ(n.FireDate.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(n.FireDate.toUTC(), QDateTime(QDate(2026, 7, 1), QTime(10, 30, 15, 250), Qt::UTC));

  // The defaults give empty text but the same FireDate, since the pinned clock does not move
  // between calls.
  const TNotification blank = center.CreateNotification();
  EXPECT_TRUE(blank.Name.isEmpty());
  EXPECT_TRUE(blank.AlertBody.isEmpty());
  EXPECT_EQ(blank.FireDate, n.FireDate);
}

}  // namespace

#include "test_notification.moc"
