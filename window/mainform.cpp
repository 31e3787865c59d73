#include "window/mainform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <limits>
#include <optional>

#include "link/datamodule_gps.h"
#include "platform/application.h"
#include "platform/comport.h"
#include "platform/map.h"
#include "ui_mainform.h"
#include "window/icons.h"
#include "window/shape.h"
#include "window/target_marker.h"
#include "window/value_format.h"

TMainForm* MainForm = nullptr;

namespace {

// The shortest time between two updates of the log pane, and the most one update takes, in lines
// and in characters (on a full pane, some milliseconds of work for either).
constexpr qint64 kLogPaceMs = 40;
constexpr qsizetype kLogBatch = 500;
constexpr qsizetype kLogBatchChars = 64 * 1024;
// The most characters that wait for the pane; long lines would reach the line bound only after
// hundreds of megabytes.
constexpr qsizetype kLogWaitingChars = 1024 * 1024;
// Beyond it a batch goes in, so what waits passes it by a line at most: well within what the pane
// keeps, the waiting lines need no character bound of their own.
static_assert(kLogWaitingChars < TMainForm::cLogChars / 2);

}  // namespace

namespace {

// The alert texts of one receiver: found, the error codes 0, 5 and 22, any other code.
struct TAlertTexts {
  const char* Found;
  const char* Code0;
  const char* Code5;
  const char* Code22;
  const char* Other;  // %1: the message, %2: the code
};

// clang-format off
constexpr TAlertTexts kGPSAlerts{
    QT_TRANSLATE_NOOP("TMainForm", "Verbinding met GPS is gemaakt (op port %1)."),
    QT_TRANSLATE_NOOP("TMainForm", "Verbinding met GPS lijkt verbroken. Controleer of de GPS nog werkt of ga naar 'Instellingen | GPS' om deze opnieuw in te stellen."),
    QT_TRANSLATE_NOOP("TMainForm", "Geen toegang tot de GPS verkregen. Mogelijk dat een ander programma de GPS gebruikt."),
    QT_TRANSLATE_NOOP("TMainForm", "Onbekend commando ontvangen. Ga naar 'Instellingen | GPS' om deze opnieuw in te stellen."),
    QT_TRANSLATE_NOOP("TMainForm", "Foutsituatie met de GPS: '%1' (code %2)."),
};
constexpr TAlertTexts kAISAlerts{
    QT_TRANSLATE_NOOP("TMainForm", "Verbinding met AIS is gemaakt (op port %1)."),
    QT_TRANSLATE_NOOP("TMainForm", "Verbinding met AIS lijkt verbroken. Controleer of de AIS nog werkt of ga naar 'Instellingen | AIS' om deze opnieuw in te stellen."),
    QT_TRANSLATE_NOOP("TMainForm", "Geen toegang tot de AIS verkregen. Mogelijk dat een ander programma de AIS gebruikt."),
    QT_TRANSLATE_NOOP("TMainForm", "Onbekend commando ontvangen. Ga naar 'Instellingen | AIS' om deze opnieuw in te stellen."),
    QT_TRANSLATE_NOOP("TMainForm", "Foutsituatie met de AIS: '%1' (code %2)."),
};
// clang-format on

QString Translated(const char* aText) { return QCoreApplication::translate("TMainForm", aText); }

QString ErrorAlert(const TAlertTexts& aTexts, int aErrorCode, const std::string& aErrorMsg) {
  switch (aErrorCode) {
    case ceOwnFailure: return Translated(aTexts.Code0);
    case ceAccessDenied: return Translated(aTexts.Code5);
    case ceBadCommand: return Translated(aTexts.Code22);
    default:  // one pass, so a '%' in the message is left alone
      return Translated(aTexts.Other)
          .arg(QString::fromStdString(aErrorMsg), QString::number(aErrorCode));
  }
}

QString FoundAlert(const TAlertTexts& aTexts, const std::string& aPort) {
  return Translated(aTexts.Found).arg(QString::fromStdString(aPort));
}

// The colour of an indicator for the link state values 0, 1 and 2.
std::optional<QColor> IndicatorColor(int aState) {
  switch (aState) {
    case 0: return QColor(255, 0, 0);
    case 1: return QColor(255, 255, 0);
    case 2: return QColor(0, 128, 0);
    default: return std::nullopt;
  }
}

// A new colour also shows the bar: the off phase of a blink must not hide a failure.
void PaintIndicator(TShape& aBar, int aState) {
  const std::optional<QColor> color = IndicatorColor(aState);
  if (!color) return;
  aBar.SetBrushColor(*color);
  aBar.SetPenColor(*color);
  aBar.setHidden(false);
}

void ToggleIndicator(TShape& aBar) { aBar.setHidden(!aBar.isHidden()); }

// The lines of a link list; the CRLF after the last entry makes no entry.
QStringList ListLines(const std::string& aList) {
  QStringList lines = QString::fromStdString(aList).split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QStringList AvailablePortNames() {
  QStringList names;
  for (int p = spCOM1; p <= spCOM9; ++p) {
    const auto port = static_cast<TCommPort>(p);
    if (AvailablePorts.Contains(port))
      names << QString::fromStdString(TCommPortHelper::ToString(port));
  }
  return names;
}

// Entries, selection and edit text go; the new entries come with none selected.
void FillPortList(QComboBox& aBox, const QStringList& aPorts) {
  aBox.clear();
  aBox.addItems(aPorts);
  aBox.setCurrentIndex(-1);
  aBox.clearEditText();
}

// Only a pick from the list selects a port. Any edit of the text drops the selection, so that
// Start then searches every port; Qt would keep the old entry selected under typed text, and on
// Return or losing focus select the entry that matches the text.
void OnlyPicksSelect(QComboBox& aBox) {
  QLineEdit& edit = *aBox.lineEdit();
  aBox.setCompleter(nullptr);  // its completions would be text that looks picked
  QObject::disconnect(&edit, &QLineEdit::editingFinished, &aBox, nullptr);
  QObject::disconnect(&edit, &QLineEdit::returnPressed, &aBox, nullptr);
  QObject::connect(&edit, &QLineEdit::textEdited, &aBox, [&aBox, &edit](const QString& aText) {
    if (aBox.currentIndex() < 0) return;
    const int cursor = edit.cursorPosition();
    aBox.setCurrentIndex(-1);  // empties the edit field too
    edit.setText(aText);
    edit.setCursorPosition(cursor);
  });
}

// The selected entry's text, or none; typed text does not count.
std::optional<std::string> SelectedPort(const QComboBox& aBox) {
  if (aBox.currentIndex() < 0) return std::nullopt;
  return aBox.itemText(aBox.currentIndex()).toStdString();
}

// A click reaches the link through the application's exception handling, as a port event does.
void CallLink(const std::function<void(TDataModuleGPS&)>& aCall) {
  ComExceptions::Run([&] { aCall(*DataModuleGPS); });
}

}  // namespace

TMainForm::TMainForm(QWidget* aParent, const QDBusConnection& aBus)
    : QWidget(aParent), NotificationCenter(aBus) {
  Ui::TMainForm ui;
  ui.setupUi(this);
  pnlTop = ui.pnlTop;
  pnlSpeed = ui.pnlSpeed;
  pnlPosition = ui.pnlPosition;
  pnlCourse = ui.pnlCourse;
  lblGPSLatitude = ui.lblGPSLatitude;
  lblGPSLongitude = ui.lblGPSLongitude;
  lblGPSHeading = ui.lblGPSHeading;
  lblGPSSpeed = ui.lblGPSSpeed;
  lblGPSCourse = ui.lblGPSCourse;
  MemoLog = ui.MemoLog;
  btnGPSStart = ui.btnGPSStart;
  Map = ui.Map;
  cbLogAll = ui.cbLogAll;
  lblGPSPort = ui.lblGPSPort;
  btnGPSStop = ui.btnGPSStop;
  cbGPSPorts = ui.cbGPSPorts;
  pnlGPSControls = ui.pnlGPSControls;
  pnlAISControls = ui.pnlAISControls;
  lblAISPort = ui.lblAISPort;
  btnAISStart = ui.btnAISStart;
  btnAISStop = ui.btnAISStop;
  cbAISPorts = ui.cbAISPorts;
  pnlGPSIndicator = ui.pnlGPSIndicator;
  shpGPSIndicator = ui.shpGPSIndicator;
  imgGPSIcon = ui.imgGPSIcon;
  pnlAISIndicator = ui.pnlAISIndicator;
  shpAISIndicator = ui.shpAISIndicator;
  imgAISIcon = ui.imgAISIcon;
  lblTargets = ui.lblTargets;
  pnlExtraSettings = ui.pnlExtraSettings;
  cbAISUseVDO = ui.cbAISUseVDO;
  cbAISUseGPS = ui.cbAISUseGPS;
  btnStartClient = ui.btnStartClient;

  // Pictures Designer cannot hold: ours are drawn at start-up.
  setWindowIcon(Icons::WindowIcon());
  ImageList1 = Icons::ButtonImages();
  btnGPSStart->setIcon(Icons::ButtonIcon(ImageList1, Icons::kStart, Icons::kStartGreyed));
  btnGPSStop->setIcon(Icons::ButtonIcon(ImageList1, Icons::kStop, Icons::kStopGreyed));
  btnAISStart->setIcon(Icons::ButtonIcon(ImageList1, Icons::kStart, Icons::kStartGreyed));
  btnAISStop->setIcon(Icons::ButtonIcon(ImageList1, Icons::kStop, Icons::kStopGreyed));
  imgGPSIcon->setPixmap(Icons::GPSIcon());
  imgAISIcon->setPixmap(Icons::AISIcon());

  Map->setCenter(52.0, 5.0);
  OnlyPicksSelect(*cbGPSPorts);
  OnlyPicksSelect(*cbAISPorts);

  connect(btnGPSStart, &QPushButton::clicked, this, [this] { btnGPSStartClick(btnGPSStart); });
  connect(btnGPSStop, &QPushButton::clicked, this, [this] { btnGPSStopClick(btnGPSStop); });
  connect(btnAISStart, &QPushButton::clicked, this, [this] { btnAISStartClick(btnAISStart); });
  connect(btnAISStop, &QPushButton::clicked, this, [this] { btnAISStopClick(btnAISStop); });
  connect(cbAISUseVDO, &QCheckBox::toggled, this, [this] { cbAISUseVDOClick(cbAISUseVDO); });
  connect(cbAISUseGPS, &QCheckBox::toggled, this, [this] { cbAISUseGPSClick(cbAISUseGPS); });
  connect(btnStartClient, &QPushButton::clicked, this,
          [this] { btnStartClientClick(btnStartClient); });

  MemoLog->setMaximumBlockCount(cLogLines);
  m_logTimer.setSingleShot(true);
  connect(&m_logTimer, &QTimer::timeout, this, [this] { FlushLogBatch(); });
}

TMainForm::~TMainForm() { DetachLinkHandlers(); }

void TMainForm::showEvent(QShowEvent* aEvent) {
  QWidget::showEvent(aEvent);
  if (!aEvent->spontaneous()) FormShow(this);  // not on a restore from the task bar
}

void TMainForm::closeEvent(QCloseEvent* aEvent) {
  bool canClose = true;
  FormCloseQuery(this, canClose);
  if (!canClose) {
    aEvent->ignore();
    return;
  }
  QWidget::closeEvent(aEvent);
  if (aEvent->isAccepted()) emit Closed();
}

// --- start-up and controls -------------------------------------------------------------------

void TMainForm::FormShow(QObject*) {
  Map->SetZoom(9);
  SetGPSState(gpsDisconnected);
  SetAISState(aisDisconnected);
  AttachLinkHandlers();
  {
    // The boxes show the options as the link has them; the copy back would change nothing.
    const QSignalBlocker vdo(cbAISUseVDO);
    const QSignalBlocker gps(cbAISUseGPS);
    cbAISUseVDO->setChecked(DataModuleGPS->AISUseVDO());
    cbAISUseGPS->setChecked(DataModuleGPS->AISUseGPS());
  }
  DoDeviceArrival(DataModuleGPS);
}

void TMainForm::AttachLinkHandlers() {
  auto handler = [this](auto aMethod) {
    return [this, aMethod](TObject* Sender, auto&&... aArgs) {
      (this->*aMethod)(Sender, std::forward<decltype(aArgs)>(aArgs)...);
    };
  };
  TDataModuleGPS& link = *DataModuleGPS;
  link.OnGPSStateChange = handler(&TMainForm::DoGPSStateChange);
  link.OnPositionChange = handler(&TMainForm::DoPositionChange);
  link.OnSpeedChange = handler(&TMainForm::DoSoGChange);
  link.OnCourseChange = handler(&TMainForm::DoCoGChange);
  link.OnHeadingChange = handler(&TMainForm::DoHdGChange);
  link.OnGPSChange = handler(&TMainForm::DoGPSChange);
  link.OnNMEAReceived = handler(&TMainForm::DoNMEAReceived);
  link.OnAfterProcessed = handler(&TMainForm::DoAfterProcessing);
  link.OnLog = handler(&TMainForm::DoLog);
  link.OnGPSDetect = handler(&TMainForm::DoGPSDetect);
  link.OnGPSDetecting = handler(&TMainForm::DoGPSDetecting);
  link.OnNoGPSDetect = handler(&TMainForm::DoNoGPSDetect);
  link.OnGPSError = handler(&TMainForm::DoGPSError);
  link.OnAISDetect = handler(&TMainForm::DoAISDetect);
  link.OnAISDetecting = handler(&TMainForm::DoAISDetecting);
  link.OnNoAISDetect = handler(&TMainForm::DoNoAISDetect);
  link.OnAISError = handler(&TMainForm::DoAISError);
  link.OnGPSIndicatorChange = handler(&TMainForm::DoGPSIndicatorChange);
  link.OnAISIndicatorChange = handler(&TMainForm::DoAISIndicatorChange);
  link.OnDeviceArrival = handler(&TMainForm::DoDeviceArrival);
  link.OnDeviceRemoval = handler(&TMainForm::DoDeviceRemoval);
  link.OnTargetReceived = handler(&TMainForm::DoTargetReceived);
  m_attached = true;
}

// A window that goes before the link leaves it no handler that reaches a dead window.
void TMainForm::DetachLinkHandlers() {
  if (!m_attached || DataModuleGPS == nullptr) return;
  TDataModuleGPS& link = *DataModuleGPS;
  auto clear = [](auto&... aEvents) { ((aEvents = nullptr), ...); };
  clear(link.OnGPSStateChange, link.OnPositionChange, link.OnSpeedChange, link.OnCourseChange,
        link.OnHeadingChange, link.OnGPSChange, link.OnNMEAReceived, link.OnAfterProcessed,
        link.OnLog, link.OnGPSDetect, link.OnGPSDetecting, link.OnNoGPSDetect, link.OnGPSError,
        link.OnAISDetect, link.OnAISDetecting, link.OnNoAISDetect, link.OnAISError,
        link.OnGPSIndicatorChange, link.OnAISIndicatorChange, link.OnDeviceArrival,
        link.OnDeviceRemoval, link.OnTargetReceived);
  m_attached = false;
}

void TMainForm::btnGPSStartClick(QObject*) {
  const std::optional<std::string> port = SelectedPort(*cbGPSPorts);
  CallLink([&](TDataModuleGPS& link) {
    if (port)
      link.AutoStartGPS(*port, "4800");
    else
      link.AutoStartGPS();
  });
}

void TMainForm::btnAISStartClick(QObject*) {
  const std::optional<std::string> port = SelectedPort(*cbAISPorts);
  CallLink([&](TDataModuleGPS& link) {
    if (port)
      link.AutoStartAIS(*port, "38400");
    else
      link.AutoStartAIS();
  });
}

void TMainForm::btnGPSStopClick(QObject*) {
  CallLink([](TDataModuleGPS& link) { link.StopGPS(); });
}

void TMainForm::btnAISStopClick(QObject*) {
  CallLink([](TDataModuleGPS& link) { link.StopAIS(); });
}

void TMainForm::btnStartClientClick(QObject*) {
  CallLink([](TDataModuleGPS& link) { link.StartTCP("127.0.0.1", 1001); });
}

void TMainForm::FormCloseQuery(QObject*, bool& CanClose) {
  if (!CanClose || DataModuleGPS == nullptr) return;
  CallLink([](TDataModuleGPS& link) {
    link.CloseGPS();
    // A search for the AIS receiver would go on, and might start it, after the window is gone.
    if (link.AISState() == aisSearching) link.CloseAIS();
  });
}

void TMainForm::cbAISUseGPSClick(QObject*) {
  DataModuleGPS->SetAISUseGPS(cbAISUseGPS->isChecked());
}

void TMainForm::cbAISUseVDOClick(QObject*) {
  DataModuleGPS->SetAISUseVDO(cbAISUseVDO->isChecked());
}

// --- indicators and port lists ---------------------------------------------------------------

void TMainForm::SetGPSState(TGPSState aState) { PaintIndicator(*shpGPSIndicator, aState); }
void TMainForm::SetAISState(TAISState aState) { PaintIndicator(*shpAISIndicator, aState); }

// The bar's colour follows detection and errors, not the link state.
void TMainForm::DoGPSStateChange(TObject*, TGPSState) {}

void TMainForm::DoGPSDetecting(TObject*) { SetGPSState(gpsSearching); }
void TMainForm::DoAISDetecting(TObject*) { SetAISState(aisSearching); }
void TMainForm::DoNoGPSDetect(TObject*) { SetGPSState(gpsDisconnected); }
void TMainForm::DoNoAISDetect(TObject*) { SetAISState(aisDisconnected); }
void TMainForm::DoGPSIndicatorChange(TObject*) { ToggleIndicator(*shpGPSIndicator); }
void TMainForm::DoAISIndicatorChange(TObject*) { ToggleIndicator(*shpAISIndicator); }

void TMainForm::DoDeviceArrival(TObject*) {
  FillPortList(*cbGPSPorts, ListLines(DataModuleGPS->SupportedPorts()));
  FillPortList(*cbAISPorts, ListLines(DataModuleGPS->SupportedPorts()));
}

// The link has rebuilt AvailablePorts before it reports the removal.
void TMainForm::DoDeviceRemoval(TObject*) {
  FillPortList(*cbGPSPorts, AvailablePortNames());
  FillPortList(*cbAISPorts, AvailablePortNames());
}

// --- values, log and alerts ------------------------------------------------------------------

void TMainForm::DoPositionChange(TObject*, TDateTime, double Lat, double Lng) {
  const QString point = ValueFormat::DecimalPoint();
  lblGPSLatitude->setText(ValueFormat::Position(Lat, point));
  lblGPSLongitude->setText(ValueFormat::Position(Lng, point));
}

void TMainForm::DoSoGChange(TObject*, TDateTime, double Speed) {
  lblGPSSpeed->setText(ValueFormat::Speed(Speed, ValueFormat::DecimalPoint()));
}

void TMainForm::DoCoGChange(TObject*, TDateTime, double Course) {
  lblGPSCourse->setText(ValueFormat::Direction(Course, ValueFormat::DecimalPoint()));
}

void TMainForm::DoHdGChange(TObject*, TDateTime, double Heading) {
  lblGPSHeading->setText(ValueFormat::Direction(Heading, ValueFormat::DecimalPoint()));
}

// A received line costs one entry in a list; the pane takes the waiting lines from the event loop
// in one update, at most every kLogPaceMs and at most a batch at a time, so a flood costs it a few
// short updates a second instead of one update and one repaint per line. Lines beyond what the
// pane keeps would only push each other out of it, so no more than that wait. When more
// characters wait than kLogWaitingChars, the input outruns the pane: a batch goes in at once,
// which holds up the input that brings the lines instead of letting them pile up.
void TMainForm::AppendLog(const QString& aLine) {
  m_pendingLog << aLine;
  m_pendingChars += aLine.size();
  if (m_pendingLog.size() > cLogLines) {
    m_pendingChars -= m_pendingLog.first().size();
    m_pendingLog.removeFirst();
  }
  if (m_pendingChars > kLogWaitingChars) FlushLogBatch();
  if (m_logTimer.isActive() || m_pendingLog.isEmpty()) return;
  const qint64 since = m_sinceLogFlush.isValid() ? m_sinceLogFlush.elapsed() : kLogPaceMs;
  m_logTimer.start(static_cast<int>(std::max<qint64>(0, kLogPaceMs - since)));
}

void TMainForm::FlushLog() {
  while (!m_pendingLog.isEmpty()) FlushLogBatch();
  m_logTimer.stop();
}

// The oldest waiting lines, up to kLogBatch of them and kLogBatchChars, and always one.
void TMainForm::FlushLogBatch() {
  if (m_pendingLog.isEmpty()) return;  // a timer left from a flush that took them all
  m_sinceLogFlush.start();
  qsizetype n = 0;
  qsizetype chars = 0;
  while (n < m_pendingLog.size() && n < kLogBatch &&
         (n == 0 || chars + m_pendingLog[n].size() <= kLogBatchChars)) {
    chars += m_pendingLog[n].size();
    ++n;
  }
  const QString text = m_pendingLog.mid(0, n).join(QLatin1Char('\n'));
  m_pendingLog.remove(0, n);
  m_pendingChars -= chars;
  MemoLog->appendPlainText(text);  // one block per line; the pane drops its oldest beyond the cap
  TrimLog();
  if (!m_pendingLog.isEmpty() && !m_logTimer.isActive()) m_logTimer.start(0);
}

// Beyond cLogChars the oldest whole lines go in one removal, as the pane's own line cap does it;
// the newest line stays even when it alone is longer.
void TMainForm::TrimLog() {
  QTextDocument* log = MemoLog->document();
  qsizetype excess = log->characterCount() - cLogChars;
  if (excess <= 0) return;
  QTextBlock kept = log->firstBlock();
  const QTextBlock newest = log->lastBlock();
  while (excess > 0 && kept != newest) {
    excess -= kept.length();  // its end included, as in characterCount()
    kept = kept.next();
  }
  QTextCursor cursor(log);
  cursor.beginEditBlock();  // else the cursor lays out the line it ends at, for nothing
  cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  cursor.endEditBlock();
}

void TMainForm::DoNMEAReceived(TObject*, std::string Sentence) {
  AppendLog(QStringLiteral("NMEA Received: ") + QString::fromStdString(Sentence));
}

void TMainForm::DoAfterProcessing(TObject*, std::string Text) {
  AppendLog(QStringLiteral("NMEA after processing: ") + QString::fromStdString(Text));
}

void TMainForm::DoLog(TObject*) {
  if (!cbLogAll->isChecked()) return;
  AppendLog(QStringLiteral("** Logged message: ") +
            QString::fromStdString(DataModuleGPS->LogMsg()));
}

void TMainForm::DoGPSDetect(TObject*) {
  SetGPSState(gpsReceiving);
  const std::string port = TCommPortHelper::ToString(DataModuleGPS->GPSPort());
  Notify(FoundAlert(kGPSAlerts, port));
  lblGPSPort->setText(
      QString::fromStdString(port + "/" + TBaudRateHelper::ToString(DataModuleGPS->GPSBaudrate())));
}

void TMainForm::DoAISDetect(TObject*) {
  SetAISState(aisReceiving);
  const std::string port = TCommPortHelper::ToString(DataModuleGPS->AISPort());
  Notify(FoundAlert(kAISAlerts, port));
  lblAISPort->setText(
      QString::fromStdString(port + "/" + TBaudRateHelper::ToString(DataModuleGPS->AISBaudrate())));
}

void TMainForm::DoGPSError(TObject* Sender, int ErrorCode, std::string ErrorMsg) {
  DoNoGPSDetect(Sender);
  Notify(ErrorAlert(kGPSAlerts, ErrorCode, ErrorMsg));
}

void TMainForm::DoAISError(TObject* Sender, int ErrorCode, std::string ErrorMsg) {
  DoNoAISDetect(Sender);
  Notify(ErrorAlert(kAISAlerts, ErrorCode, ErrorMsg));
}

void TMainForm::Notify(const QString& aText) {
  NotificationCenter.CreateAndPresent(QStringLiteral("Device alert"), aText);
}

// --- map -------------------------------------------------------------------------------------

// The first fix only makes the marker; from the next one on it is shown, follows every fix and
// keeps the map centred.
void TMainForm::DoGPSChange(TObject*, TDateTime, double Lat, double Lng, double, double,
                            double Heading) {
  if (fShip == nullptr) {
    fShip = AddShipMarker(*Map, Lat, Lng);
    return;
  }
  if (!fShip->Visible()) fShip->SetVisible(true);
  fShip->SetPosition(Lat, Lng);
  SetMarkerDirection(*fShip, Heading);
  Map->setCenter(fShip->Latitude(), fShip->Longitude());
}

// Every report is a marker of its own.
void TMainForm::DoTargetReceived(TObject*, const TTarget& Target) {
  AddTargetMarker(*Map, Target);
  if (fTargetCounter < std::numeric_limits<int32_t>::max()) ++fTargetCounter;  // stays at its top
  lblTargets->setText(QString::number(fTargetCounter));
}
