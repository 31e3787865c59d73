#pragma once
// The program body after the application object: the window, then the receiver link, then the
// message loop until the window has closed; the link goes at the end.

class QApplication;

// Answers the message loop's exit code. MainForm and DataModuleGPS are set while it runs.
int RunQuaybench(QApplication& aApp);

// The application's handling of a failure that left a port event or a click: a message box.
void ShowFailure(const char* aMessage);
