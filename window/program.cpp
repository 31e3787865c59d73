#include "window/program.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "link/datamodule_gps.h"
#include "platform/application.h"
#include "window/mainform.h"

void ShowFailure(const char* aMessage) {
  QMessageBox::critical(MainForm, QCoreApplication::applicationName(),
                        QString::fromLocal8Bit(aMessage));
}

int RunQuaybench(QApplication& aApp) {
  ComExceptions::SetHandler([](const std::exception& e) { ShowFailure(e.what()); });

  // The first window made is the main window; every top-level window has its own task-bar
  // entry already.
  auto form = std::make_unique<TMainForm>();
  MainForm = form.get();
  // No window handler yet: the window attaches them when it is first shown.
  auto link = std::make_unique<TDataModuleGPS>();
  DataModuleGPS = link.get();

  QObject::connect(MainForm, &TMainForm::Closed, &aApp, &QCoreApplication::quit);
  MainForm->show();  // runs FormShow
  const int exitCode = aApp.exec();

  link.reset();  // its last events still find the window
  DataModuleGPS = nullptr;
  form.reset();
  MainForm = nullptr;
  ComExceptions::SetHandler({});
  return exitCode;
}
