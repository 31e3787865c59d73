/*
 * Shows desktop notifications through an asynchronous Notify call to the freedesktop notification
 * service on the given D-Bus connection. When the bus is down or a call fails, it writes a log
 * line instead. TState holds the connection, a QObject that parents every call watcher, and the
 * count of calls still awaiting an answer.
 */
#include "platform/notification.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>
#include <QtDebug>
#include <cmath>

#include "decoding/datetime.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Quaybench");
constexpr int kDefaultExpireTimeout = -1;  // the service's own choice

QDateTime toLocalDateTime(TDateTime aUtc) {
  // A TDateTime counts days from kEpoch, fractions included. 1.5 adds 129,600,000 ms, rounded to
  // the whole millisecond, and the result is turned into local time.
  static const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return kEpoch.addMSecs(std::llround(aUtc * 86400000.0)).toLocalTime();
}

}  // namespace

struct TNotificationCenter::TState {
  explicit TState(const QDBusConnection& aBus) : Bus(aBus) {}
  // Declared before Context, so the watchers are deleted before the connection goes.
  QDBusConnection Bus;
  // Owns the watchers of unanswered calls, so their answers die with the center.
  QObject Context;
  int Pending = 0;
};

TNotificationCenter::TNotificationCenter(const QDBusConnection& aBus)
    : m(std::make_unique<TState>(aBus)) {}

TNotificationCenter::~TNotificationCenter() = default;

TNotification TNotificationCenter::CreateNotification(const QString& aName,
                                                      const QString& aAlertBody) const {
  return {aName, aAlertBody, toLocalDateTime(Clock::Now())};
}

void TNotificationCenter::PresentNotification(const TNotification& aNotification) {
  // Without a connection nothing is sent or counted as pending. The bus's last error, or a fixed
  // text when it has none, is logged as the reason.
  if (!m->Bus.isConnected()) {
    const QString reason = m->Bus.lastError().message();
    Log(aNotification, reason.isEmpty() ? QStringLiteral("no D-Bus connection") : reason);
    return;
  }

  // Notify takes, in order: app name, the id to replace (0 for none), icon, summary, body,
  // actions, hints and timeout.
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The service matches the signature "susssasa{sv}i" exactly, hence the explicit types.
  call << kAppName << uint(0) << QString() << aNotification.Name << aNotification.AlertBody
       << QStringList() << QVariantMap() << int(kDefaultExpireTimeout);

  // Context owns the watcher and also receives the connection, so an answer arriving after the
  // center is gone runs nothing.
  auto* watcher = new QDBusPendingCallWatcher(m->Bus.asyncCall(call), &m->Context);
  ++m->Pending;
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m->Context,
                   [this, watcher, aNotification] {
                     --m->Pending;
                     if (watcher->isError()) {
                       const QDBusError error = watcher->error();
                       Log(aNotification, error.name() + QStringLiteral(": ") + error.message());
                     }
                     // deleteLater, because the watcher is still emitting finished.
                     watcher->deleteLater();
                   });
}

void TNotificationCenter::CreateAndPresent(const QString& aName, const QString& aAlertBody) {
  PresentNotification(CreateNotification(aName, aAlertBody));
}

int TNotificationCenter::PendingCount() const { return m->Pending; }

void TNotificationCenter::Log(const TNotification& aNotification, const QString& aReason) const {
  const QString line = QStringLiteral("%1: %2 (not shown: %3)")
                           .arg(aNotification.Name, aNotification.AlertBody, aReason);
  // Without a sink, noquote stops qInfo from putting quotes around the line.
  if (LogSink)
    Fire(LogSink, line);
  else
    qInfo().noquote() << line;
}
