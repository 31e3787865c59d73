#pragma once
// What the window tests share: the window and the link made and shown as the program does it,
// over a temporary ports folder, with no tile server, a fixed locale, an unconnected bus whose
// alerts are captured, and a recorder for failures that reach the application's handling.

#include <gtest/gtest.h>

#include <QColor>
#include <QLocale>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "serial_test_support.h"
#include "window/mainform.h"

inline const QColor kRed(255, 0, 0);
inline const QColor kYellow(255, 255, 0);
inline const QColor kGreen(0, 128, 0);

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  // A pty listed as aName; ports added before Show() are in the lists.
  Pty& AddPort(const std::string& aName);
  // MainForm, then DataModuleGPS, then the window shown: FormShow runs.
  void Show();

  // The bodies of the alerts, in order; each checked to be named "Device alert".
  QStringList Alerts() const;
  QStringList LogLines() const;
  // The colour of a bar, and whether it shows.
  static QColor ColorOf(const TShape* aBar);
  static bool Shows(const TShape* aBar);

  PortsFolder ports;  // before the link: creation lists the ports
  std::vector<std::unique_ptr<Pty>> ptys;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<TestLink> link;
  QStringList alertLines;
  std::vector<std::string> failures;  // what reached the application's exception handling

 private:
  QLocale m_locale;
};
