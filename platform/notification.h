#pragma once
// Desktop alerts through the freedesktop notification service (org.freedesktop.Notifications) on
// D-Bus. An alert is sent without waiting for the service's answer, so the GUI thread never
// blocks; with no bus, no service or any error in the answer the alert is logged instead.

#include <QDBusConnection>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

#include "platform/object.h"

// One alert. FireDate is a QDateTime in local time: unlike TDateTime (UTC by our clock) it carries
// its zone. It is kept with the alert; presenting does not wait for it.
struct TNotification {
  QString Name;  // shown as the summary line
  QString AlertBody;
  QDateTime FireDate;
};

// Receives one line per alert that could not be shown.
using TNotificationLogSink = std::function<void(const QString& aLine)>;

class TNotificationCenter : public TObject {
 public:
  // The bus is injectable so tests can use a private one.
  explicit TNotificationCenter(const QDBusConnection& aBus = QDBusConnection::sessionBus());
  ~TNotificationCenter() override;

  // FireDate is now: Clock::Now(), in local time.
  TNotification CreateNotification(const QString& aName = {}, const QString& aAlertBody = {}) const;

  // Sends the alert and returns at once; the answer is handled by the event loop later.
  void PresentNotification(const TNotification& aNotification);

  // CreateNotification and PresentNotification in one call; the notification is not kept.
  void CreateAndPresent(const QString& aName, const QString& aAlertBody);

  // Alerts sent whose answer has not been handled yet.
  int PendingCount() const;

  // Where lines of alerts that were not shown go; empty means qInfo.
  TNotificationLogSink LogSink;

 private:
  void Log(const TNotification& aNotification, const QString& aReason) const;

  struct TState;
  std::unique_ptr<TState> m;
};
