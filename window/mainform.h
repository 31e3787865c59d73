#pragma once
// The tester's one window: it drives the receiver link DataModuleGPS through its public
// operations and shows what the link reports through its events. It keeps no state of its own
// about the receivers; every visible change answers an event or a click.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "decoding/ais_decoder.h"
#include "decoding/datetime.h"
#include "link/link_types.h"
#include "platform/notification.h"
#include "window/count_label.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QCloseEvent;
class TECNativeMap;
class TECShapeMarker;
class TObject;
class TShape;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // The bus carries the alerts; tests hand in one that is not connected.
  explicit TMainForm(QWidget* aParent = nullptr,
                     const QDBusConnection& aBus = QDBusConnection::sessionBus());
  ~TMainForm() override;

  // Controls, owned by the window; laid out by mainform.ui.
  QFrame* pnlTop;
  QFrame* pnlSpeed;
  QFrame* pnlPosition;
  QFrame* pnlCourse;
  TNotificationCenter NotificationCenter;
  QLabel* lblGPSLatitude;
  QLabel* lblGPSLongitude;
  QLabel* lblGPSHeading;
  QLabel* lblGPSSpeed;
  QLabel* lblGPSCourse;
  QPlainTextEdit* MemoLog;
  QPushButton* btnGPSStart;
  QList<QPixmap> ImageList1;  // Icons::ButtonImages()
  TECNativeMap* Map;
  QCheckBox* cbLogAll;
  QLabel* lblGPSPort;
  QPushButton* btnGPSStop;
  QComboBox* cbGPSPorts;
  QFrame* pnlGPSControls;
  QFrame* pnlAISControls;
  QLabel* lblAISPort;
  QPushButton* btnAISStart;
  QPushButton* btnAISStop;
  QComboBox* cbAISPorts;
  QFrame* pnlGPSIndicator;
  TShape* shpGPSIndicator;
  QLabel* imgGPSIcon;
  QFrame* pnlAISIndicator;
  TShape* shpAISIndicator;
  QLabel* imgAISIcon;
  TCountLabel* lblTargets;
  QFrame* pnlExtraSettings;
  QCheckBox* cbAISUseVDO;
  QCheckBox* cbAISUseGPS;
  QPushButton* btnStartClient;      // hidden: nothing in the window shows it
  TECShapeMarker* fShip = nullptr;  // owned by the map
  int32_t fTargetCounter = 0;

  // Window and control events.
  void FormShow(QObject* Sender);
  void btnGPSStartClick(QObject* Sender);
  void btnGPSStopClick(QObject* Sender);
  void btnAISStartClick(QObject* Sender);
  void btnAISStopClick(QObject* Sender);
  void cbAISUseGPSClick(QObject* Sender);
  void cbAISUseVDOClick(QObject* Sender);
  void btnStartClientClick(QObject* Sender);
  // Closing the window ends the GPS side and any search; CanClose is never cleared.
  void FormCloseQuery(QObject* Sender, bool& CanClose);

  // Indicator colours: red, yellow, green for the values 0, 1, 2; other values change nothing.
  void SetGPSState(TGPSState aState);
  void SetAISState(TAISState aState);

  // Handlers of the receiver link's events.
  void DoGPSStateChange(TObject* Sender, TGPSState State);
  void DoPositionChange(TObject* Sender, TDateTime DateTime, double Lat, double Lng);
  void DoSoGChange(TObject* Sender, TDateTime DateTime, double Speed);
  void DoCoGChange(TObject* Sender, TDateTime DateTime, double Course);
  void DoHdGChange(TObject* Sender, TDateTime DateTime, double Heading);
  void DoGPSChange(TObject* Sender, TDateTime DateTime, double Lat, double Lng, double Speed,
                   double Course, double Heading);
  void DoNMEAReceived(TObject* Sender, std::string Sentence);
  void DoAfterProcessing(TObject* Sender, std::string Text);
  void DoLog(TObject* Sender);
  void DoGPSDetect(TObject* Sender);
  void DoGPSDetecting(TObject* Sender);
  void DoNoGPSDetect(TObject* Sender);
  void DoGPSError(TObject* Sender, int ErrorCode, std::string ErrorMsg);
  void DoAISDetect(TObject* Sender);
  void DoAISDetecting(TObject* Sender);
  void DoNoAISDetect(TObject* Sender);
  void DoAISError(TObject* Sender, int ErrorCode, std::string ErrorMsg);
  void DoGPSIndicatorChange(TObject* Sender);
  void DoAISIndicatorChange(TObject* Sender);
  void DoDeviceArrival(TObject* Sender);
  void DoDeviceRemoval(TObject* Sender);
  void DoTargetReceived(TObject* Sender, const TTarget& Target);

  // One desktop alert named "Device alert", due now.
  void Notify(const QString& aText);

  // The log pane keeps its newest lines, as many as fit in both bounds; lines are appended in
  // batches from the event loop, or on the way when many characters wait. The character bound,
  // each line's end counted, holds cLogLines lines of 139 characters: the longest line an
  // ordinary sentence makes, a link message about one of 82 characters, has 132. Long lines,
  // such as a serial receiver's junk, push out more of the oldest ones instead of holding
  // hundreds of megabytes whose layout stalls the event loop.
  static constexpr int cLogLines = 50000;
  static constexpr int cLogChars = cLogLines * 140;
  // Appends the lines that wait for the next batch now.
  void FlushLog();

 signals:
  // The window has closed; the program ends with it.
  void Closed();

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  void AttachLinkHandlers();
  void DetachLinkHandlers();
  void AppendLog(const QString& aLine);
  void FlushLogBatch();
  void TrimLog();

  bool m_attached = false;
  // Lines for the log pane, appended together: one update of the pane however many lines came.
  QStringList m_pendingLog;
  qsizetype m_pendingChars = 0;
  QTimer m_logTimer;
  QElapsedTimer m_sinceLogFlush;
};

// The one window, made by the program body.
extern TMainForm* MainForm;
