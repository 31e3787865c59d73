/*
 * Each window test gets process-wide state set in the constructor and put back in the destructor:
 * an empty tile template, an English locale, an empty NMEABuffer and an exception handler that
 * records into failures. Show() builds the window and the test link and publishes both through
 * MainForm and DataModuleGPS, and teardown undoes this in reverse. Alerts() and LogLines() read
 * back what the window sent to its notifications and its log pane.
 */
#include "window_fixture.h"

#include <QDBusConnection>
#include <QPlainTextEdit>
#include <cstdlib>

#include "platform/application.h"
#include "platform/map.h"
#include "window/shape.h"

namespace {
const QString kAlertName = QStringLiteral("Device alert: ");
const QString kNotShown = QStringLiteral(" (not shown: ");
}  // namespace

WindowTest::WindowTest() {
  ::setenv(kTileUrlVariable, "", 1);  // an empty template: the map asks no tile server
  // m_locale is built before this body runs, so it has already kept the previous default for the
  // destructor to restore.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  NMEABuffer.clear();  // no AIS fragment left over from another test
  ComExceptions::SetHandler([this](const std::exception& e) { failures.push_back(e.what()); });
}

WindowTest::~WindowTest() {
  // The link goes first, as at program end, while the window can still take its last events.
  link.reset();
  DataModuleGPS = nullptr;
  // DataModuleGPS is already null here, so the window's destructor skips detaching from the link
  // that is gone.
  form.reset();
  MainForm = nullptr;
  ComExceptions::SetHandler({});
  QLocale::setDefault(m_locale);
}

Pty& WindowTest::AddPort(const std::string& aName) {
  ptys.push_back(std::make_unique<Pty>());
  Pty& pty = *ptys.back();
  EXPECT_FALSE(pty.SlavePath().empty()) << "openpty failed";
  EXPECT_TRUE(ports.Link(aName, pty.SlavePath())) << aName;
  return pty;
}

void WindowTest::Show() {
  form = std::make_unique<TMainForm>(nullptr, QDBusConnection(QStringLiteral("quaybench-no-bus")));
  MainForm = form.get();
  form->NotificationCenter.LogSink = [this](const QString& aLine) { alertLines << aLine; };
  link = std::make_unique<TestLink>();
  // DataModuleGPS must be set before show(), since showing runs FormShow, which attaches handlers
  // to it.
  DataModuleGPS = link.get();
  form->show();
}

QStringList WindowTest::Alerts() const {
  QStringList bodies;
  for (const QString& line : alertLines) {
    EXPECT_TRUE(line.startsWith(kAlertName)) << line.toStdString();
    // Without the suffix lastIndexOf gives -1, the length goes negative and mid keeps the rest of
    // the line.
    const qsizetype end = line.lastIndexOf(kNotShown);
    bodies << line.mid(kAlertName.size(), end - kAlertName.size());
  }
  return bodies;
}

QStringList WindowTest::LogLines() const {
  form->FlushLog();
  const QString text = form->MemoLog->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QColor WindowTest::ColorOf(const TShape* aBar) {
  EXPECT_EQ(aBar->BrushColor(), aBar->PenColor());
  return aBar->BrushColor();
}

bool WindowTest::Shows(const TShape* aBar) { return !aBar->isHidden(); }
