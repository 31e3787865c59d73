#include "link/datamodule_gps.h"

#include <string_view>
#include <utility>

#include "decoding/navmath.h"
#include "decoding/nmea_fields.h"
#include "link/link_text.h"
#include "platform/application.h"

TCommPorts AvailablePorts;
bool gProcessMouseAsNMEA = false;
TDataModuleGPS* DataModuleGPS = nullptr;

namespace {

constexpr std::string_view kCRLF = "\r\n";

using link_text::Trimmed;

std::string PortSettings(const TComPort& aPort) {
  return aPort.DeviceName + ' ' + TBaudRateHelper::ToString(aPort.BaudRate) + ' ' +
         TParityHelper::ToString(aPort.Parity) + ' ' + TDatabitsHelper::ToString(aPort.DataBits) +
         ' ' + TStopbitsHelper::ToString(aPort.StopBits);
}

// aList without the first occurrence of aName; the CRLF after it stays as an empty line.
std::string WithoutPort(std::string aList, const std::string& aName) {
  if (aName.empty()) return aList;
  const std::size_t at = aList.find(aName);
  if (at != std::string::npos) aList.erase(at, aName.size());
  return aList;
}

}  // namespace

TDataModuleGPS::TDataModuleGPS() {
  IndicatorTimer.SetInterval(1000);
  IndicatorTimer.OnTimer = [this](TObject* Sender) { IndicatorTimerTimer(Sender); };
  IndicatorTimer.SetEnabled(true);
  timerDetect.SetEnabled(false);
  timerDetect.SetInterval(5000);
  timerSimulate.SetEnabled(false);
  timerSimulate.SetInterval(1000);
  timerSimulate.OnTimer = [this](TObject* Sender) { timerSimulateTimer(Sender); };
  timerPlayRead.SetEnabled(false);
  timerPlayRead.SetInterval(1);  // as soon as the event loop has had its turn
  timerPlayRead.OnTimer = [this](TObject* Sender) { timerPlayReadTimer(Sender); };
  Timer.SetInterval(cIntervalDefault);
  Timer.OnTimer = [this](TObject* Sender) { TimerTimer(Sender); };
  Timer.SetEnabled(true);

  ComPortGPS.DeviceName = "COM1";
  ComPortGPS.BaudRate = br4800;
  ComPortGPS.ReadTimeoutMs = 60000;
  ComPortAIS.DeviceName = "COM1";
  ComPortAIS.BaudRate = br38400;
  ComPortAIS.ReadTimeoutMs = 60000;
  WireSerialComponents();
  ClientSocket.SetClientType(ctNonBlocking);
  ClientSocket.SetPort(0);
  WireTCPComponent();

  DataModuleCreate();
}

TDataModuleGPS::~TDataModuleGPS() { DataModuleDestroy(); }

void TDataModuleGPS::DataModuleCreate() {
  fComLogFile.clear();
  fGPSDetecting = false;
  fGPSDetected = false;
  fGPSState = gpsDisconnected;  // stored directly: creation fires no event
  fAISDetecting = false;
  fAISDetected = false;
  fAISState = aisDisconnected;
  fAISUseGPS = true;
  fAISUseVDO = false;
  fNMEAList.clear();
  fOldNMEADateTime = cUnassignedDate;
  fOldLat = 0;
  fOldLng = 0;
  fOldSpeed = 0;
  fOldCourse = 0;
  fOldHeading = 0;
  fUseHeading = false;
  DetectAvailablePorts();
}

void TDataModuleGPS::DataModuleDestroy() {
  fNMEAList.clear();
  // A connection still up is reported as a disconnect while the handlers are still there.
  ComExceptions::Run([this] { ClientSocket.SetActive(false); });
}

// --- services --------------------------------------------------------------------------------

void TDataModuleGPS::Log(std::string_view aMsg) {
  fLogMsg.assign(aMsg);
  Fire(OnLog, this);
}

void TDataModuleGPS::SetGPSState(TGPSState Value) {
  fGPSState = Value;
  Fire(OnGPSStateChange, this, fGPSState);
}

void TDataModuleGPS::SetAISState(TAISState Value) {
  fAISState = Value;
  Fire(OnAISStateChange, this, fAISState);
}

void TDataModuleGPS::SetTCPState(TTCPState Value) {
  fTCPState = Value;
  Fire(OnTCPStateChange, this, fTCPState);
}

std::string TDataModuleGPS::GPSCommPort() const {
  return ComPortGPS.Active() ? std::string(WithoutDevicePrefix(ComPortGPS.DeviceName)) : "";
}

std::string TDataModuleGPS::AISCommPort() const {
  return ComPortAIS.Active() ? std::string(WithoutDevicePrefix(ComPortAIS.DeviceName)) : "";
}

TCommPort TDataModuleGPS::GPSPort() const {
  bool code = false;
  return DeviceNameToCommPort(ComPortGPS.DeviceName, code);
}

TCommPort TDataModuleGPS::AISPort() const {
  bool code = false;
  return DeviceNameToCommPort(ComPortAIS.DeviceName, code);
}

std::string TDataModuleGPS::GPSSettings() const { return PortSettings(ComPortGPS); }
std::string TDataModuleGPS::AISSettings() const { return PortSettings(ComPortAIS); }

void TDataModuleGPS::MarkNoPreviousFix() {
  fOldLat = cUnassignedValue;
  fOldLng = cUnassignedValue;
  fOldSpeed = cUnassignedValue;
  fOldCourse = cUnassignedValue;
  fOldHeading = cUnassignedValue;
}

bool TDataModuleGPS::AnyInputLive() const {
  const bool serial = ComPortGPS.Active() || ComPortAIS.Active();
  const bool tcp = ClientSocket.InUse();
  // A paused playback resumes without starting anew, so it still counts.
  const bool played = fGPSState == gpsPlaying || fGPSState == gpsPause ||
                      fGPSState == gpsTrackProcessing || gProcessMouseAsNMEA;
  return serial || tcp || played;
}

// --- ports -----------------------------------------------------------------------------------

void TDataModuleGPS::DetectAvailablePorts() {
  std::vector<std::string> names;
  ComPortGPS.EnumComDevicesFromRegistry(names);
  AvailablePorts = {};
  for (const auto& name : names) {
    bool code = false;
    const TCommPort port = StrToCommPort(name, code);
    if (code && PortAvailable(port)) AvailablePorts.Include(port);
  }
}

// Listing a port is enough; it is not opened, so a port in use elsewhere is offered too.
bool TDataModuleGPS::PortAvailable(TCommPort) const { return true; }

std::string TDataModuleGPS::SupportedPorts() {
  DetectAvailablePorts();
  std::string list;
  for (int p = spCOM1; p <= spCOM9; ++p) {
    const auto port = static_cast<TCommPort>(p);
    if (AvailablePorts.Contains(port)) (list += TCommPortHelper::ToString(port)) += kCRLF;
  }
  return list;
}

std::string TDataModuleGPS::AvailableGPSPorts() {
  if (fAISState == aisDisconnected) return SupportedPorts();
  return WithoutPort(SupportedPorts(), AISCommPort());
}

std::string TDataModuleGPS::AvailableAISPorts() {
  if (fGPSState == gpsDisconnected) return SupportedPorts();
  return WithoutPort(SupportedPorts(), GPSCommPort());
}

std::string TDataModuleGPS::SupportedBaudRates() const {
  std::string list;
  for (int r = brDefault; r <= brCustom; ++r) {
    const auto rate = static_cast<TBaudRate>(r);
    if (BaudRates.Contains(rate)) (list += TBaudRateHelper::ToString(rate)) += kCRLF;
  }
  return list;
}

std::string TDataModuleGPS::SupportedNMEACommands() const {
  std::string list;
  for (int c = nmeaUnsupported; c <= nmeaVDO; ++c) {
    const auto kind = static_cast<TNMEACommand>(c);
    if (NMEACommands.Contains(kind)) (list += TNMEACommandHelper::ToString(kind)) += kCRLF;
  }
  return list;
}

bool TDataModuleGPS::IsValidPort(const std::string& aPort) const {
  bool code = false;
  const TCommPort port = StrToCommPort(aPort, code);
  return code && CommPorts.Contains(port);
}

bool TDataModuleGPS::IsValidBaudrate(const std::string& aBaudrate) const {
  bool code = false;
  const TBaudRate rate = StrToBaudRate(aBaudrate, code);
  return code && BaudRates.Contains(rate);
}

// --- sentences -------------------------------------------------------------------------------

TNMEACommand TDataModuleGPS::Command(const std::string& strNMEA) const {
  return TNMEACommandHelper::StringToCommand(strNMEA);
}

int TDataModuleGPS::ParseNMEA(std::string strNMEA) {
  using TProcessor = int (TDataModuleGPS::*)(const std::string&);
  static constexpr std::pair<TNMEACommand, TProcessor> kProcessors[] = {
      {nmeaGGA, &TDataModuleGPS::ProcessGGA}, {nmeaGLL, &TDataModuleGPS::ProcessGLL},
      {nmeaHDT, &TDataModuleGPS::ProcessHDT}, {nmeaRMC, &TDataModuleGPS::ProcessRMC},
      {nmeaTXT, &TDataModuleGPS::ProcessTXT}, {nmeaVDM, &TDataModuleGPS::ProcessVDM},
      {nmeaVDO, &TDataModuleGPS::ProcessVDO},
  };
  const TNMEACommand kind = Command(strNMEA);
  int result = -2;
  for (const auto& [processed, process] : kProcessors) {
    if (processed == kind) {
      result = (this->*process)(strNMEA);
      break;
    }
  }
  if (result == 0)
    Fire(OnAfterProcessed, this, strNMEA);
  else if (result == -1)
    Log("Supported but invalid command: " + strNMEA);
  else
    Log("Unsupported command: " + strNMEA);
  return result;
}

void TDataModuleGPS::ShiftPlayedTime() {
  if (fGPSState == gpsPlaying) fNMEADateTime += fPlayTimeDiff;
}

// A flag is only ever set here: it says "changed since the last publication", and only the tick
// that publishes a value clears it. So an RMC that repeats the GGA of the same second, or a value
// that changes and changes back, cannot take back a change before it is published. A previous
// value moves only when this sentence's own test says changed, so it never takes a value equal to
// itself.
void TDataModuleGPS::FlagChanges(const TFixChanges& aChanged) {
  if (aChanged.lat) {
    fLatChanged = true;
    fOldLat = fLat;
  }
  if (aChanged.lng) {
    fLngChanged = true;
    fOldLng = fLng;
  }
  if (aChanged.speed) {
    fSpeedChanged = true;
    fOldSpeed = fSpeed;
  }
  if (aChanged.course) {
    fCourseChanged = true;
    fOldCourse = fCourse;
  }
}

void TDataModuleGPS::CommitFix(const TFixChanges& aChanged) {
  fOldNMEADateTime = fNMEADateTime;
  FlagChanges(aChanged);
  fFixByRMC = false;  // ProcessRMC sets it again after its commit
}

// Time and position; speed and course derived from the previous fix, unless an RMC wrote it last.
// Many receivers send a second's RMC before its GGA: deriving then would compare the RMC's
// position and time with themselves and replace the speed and course the receiver reported by 0.
// A GGA has no date either, so after an RMC of another day it would derive over days.
int TDataModuleGPS::ProcessGGA(const std::string& strNMEA) {
  const auto Splitted = SplitFields(strNMEA);
  if (Splitted.size() != 15) return -1;
  TFixChanges changed;
  fNMEADateTime = NMEAToDateTime2(Trimmed(Splitted[1]));
  ShiftPlayedTime();
  fLat = NMEAToLatitude(Trimmed(Splitted[2]), Trimmed(Splitted[3]));
  changed.lat = Differs(fLat, fOldLat);
  fLng = NMEAToLongitude(Trimmed(Splitted[4]), Trimmed(Splitted[5]));
  changed.lng = Differs(fLng, fOldLng);
  if (!fFixByRMC) {
    fSpeed = CalcSpeed(fNMEADateTime, fLat, fLng, fOldNMEADateTime, fOldLat, fOldLng);
    changed.speed = Differs(fSpeed, fOldSpeed);
    fCourse = CalcCourse(fLat, fLng, fOldLat, fOldLng);
    changed.course = Differs(fCourse, fOldCourse);
  }
  CommitFix(changed);
  Log("Processed $--GGA");
  return 0;
}

int TDataModuleGPS::ProcessGLL(const std::string& strNMEA) {
  if (SplitFields(strNMEA).size() != 8) return -1;
  Log("Processed $--GLL");
  return 0;
}

// Date, time, position, speed and course; a speed or course of 0 (or unreadable) is derived.
// 12 fields before NMEA 2.3, 13 with the mode, 14 with the navigational status of NMEA 4.10,
// which is not used.
int TDataModuleGPS::ProcessRMC(const std::string& strNMEA) {
  const auto Splitted = SplitFields(strNMEA);
  if (Splitted.size() < 12 || Splitted.size() > 14) return -1;
  TFixChanges changed;
  fNMEADateTime = NMEAToDateTime(Trimmed(Splitted[9]), Trimmed(Splitted[1]));
  ShiftPlayedTime();
  fLat = NMEAToLatitude(Trimmed(Splitted[3]), Trimmed(Splitted[4]));
  changed.lat = Differs(fLat, fOldLat);
  fLng = NMEAToLongitude(Trimmed(Splitted[5]), Trimmed(Splitted[6]));
  changed.lng = Differs(fLng, fOldLng);
  fSpeed = NMEAToSoG(Trimmed(Splitted[7]));
  if (fSpeed == 0)
    fSpeed = CalcSpeed(fNMEADateTime, fLat, fLng, fOldNMEADateTime, fOldLat, fOldLng);
  changed.speed = Differs(fSpeed, fOldSpeed);
  fCourse = NMEAToCourse(Trimmed(Splitted[8]));
  if (fCourse == 0) fCourse = CalcCourse(fLat, fLng, fOldLat, fOldLng);
  changed.course = Differs(fCourse, fOldCourse);
  CommitFix(changed);
  fFixByRMC = true;
  Log("Processed $--RMC");
  return 0;
}

// The heading alone; time and position stay.
int TDataModuleGPS::ProcessHDT(const std::string& strNMEA) {
  const auto Splitted = SplitFields(strNMEA);
  if (Splitted.size() != 3) return -1;
  fHeading = NMEAToCourse(Trimmed(Splitted[1]));
  if (Differs(fHeading, fOldHeading)) {
    fHeadingChanged = true;  // cleared only by its publication
    fOldHeading = fHeading;
  }
  fUseHeading = true;
  Log("Processed $--HDT");
  return 0;
}

int TDataModuleGPS::ProcessTXT(const std::string& strNMEA) {
  if (SplitFields(strNMEA).size() != 5) return -1;
  Log("Processed $--TXT");
  return 0;
}

// Another station's report goes to the host; the own fix takes only its time. The pump comes
// before the event, and a sentence processed inside it may change the fix meanwhile.
int TDataModuleGPS::ProcessVDM(const std::string& strNMEA) {
  const TTarget Target = ProcessAISCommand(strNMEA);
  if (Target.mmsi == -1) return -1;
  Application::ProcessMessages();
  fNMEADateTime = Target.dattim;
  Fire(OnTargetReceived, this, Target);
  fOldNMEADateTime = fNMEADateTime;
  Log("Processed !AIVDM");
  return 0;
}

// The own vessel's report writes the fix. A report without a position (types 4, 5 and 24, or a
// transponder without a fix) leaves the position alone and derives nothing: deriving would compare
// the last position with itself and reset course and speed to 0, and moving the previous time
// would pair the next derived speed with a position that was not taken then. What such a report
// does carry (course, speed, heading) is taken as from a full report. Only a report with a
// position commits a fix, and so ends an RMC's hold on the speed and course of the next GGA.
int TDataModuleGPS::ProcessVDO(const std::string& strNMEA) {
  const TTarget Target = ProcessAISCommand(strNMEA);
  if (Target.mmsi == -1) return -1;
  TFixChanges changed;
  fNMEADateTime = Target.dattim;
  if (Target.longavail) {
    fLng = Target.long_;
    changed.lng = Differs(fLng, fOldLng);
  }
  if (Target.latavail) {
    fLat = Target.lat;
    changed.lat = Differs(fLat, fOldLat);
  }
  if (Target.headingavail)
    fHeading = Target.heading;
  else if (Target.courseavail)
    fHeading = Target.course;
  const bool positioned = Target.latavail || Target.longavail;
  if (Target.courseavail || positioned) {
    fCourse = Target.courseavail ? Target.course : CalcCourse(fLat, fLng, fOldLat, fOldLng);
    changed.course = Differs(fCourse, fOldCourse);
  }
  if (Target.speedavail || positioned) {
    fSpeed = Target.speedavail
                 ? Target.speed
                 : CalcSpeed(fNMEADateTime, fLat, fLng, fOldNMEADateTime, fOldLat, fOldLng);
    changed.speed = Differs(fSpeed, fOldSpeed);
  }
  if (positioned)
    CommitFix(changed);
  else
    FlagChanges(changed);
  Log("Processed !AIVDO");
  return 0;
}

// --- publication -----------------------------------------------------------------------------

// At most one event of each kind per tick, in the order position, speed, course, heading, each
// followed by the whole fix. A flag is cleared before its events fire, so a tick nested inside a
// handler never publishes the same change twice, and a change nobody listens to is dropped.
void TDataModuleGPS::TimerTimer(TObject*) {
  if (fGPSErrorEncountered || fAISErrorEncountered || fTCPErrorEncountered) return;
  auto fireGPSChange = [this] {
    Fire(OnGPSChange, this, fNMEADateTime, fLat, fLng, fSpeed, fCourse, fHeading);
  };
  if (fLatChanged || fLngChanged) {
    fLatChanged = false;
    fLngChanged = false;
    Fire(OnPositionChange, this, fNMEADateTime, fLat, fLng);
    fireGPSChange();
  }
  if (fSpeedChanged) {
    fSpeedChanged = false;
    Fire(OnSpeedChange, this, fNMEADateTime, fSpeed);
    fireGPSChange();
  }
  if (fCourseChanged) {
    fCourseChanged = false;
    Fire(OnCourseChange, this, fNMEADateTime, fCourse);
    if (!fUseHeading) {  // no heading of our own yet: it follows the course
      fOldHeading = fOldCourse;
      fHeading = fCourse;
      fHeadingChanged = true;
    }
    fireGPSChange();
  }
  if (fHeadingChanged) {
    fHeadingChanged = false;
    Fire(OnHeadingChange, this, fNMEADateTime, fHeading);
    fireGPSChange();
  }
}

void TDataModuleGPS::IndicatorTimerTimer(TObject*) {
  if (GPSIndicatorStates.Contains(fGPSState)) Fire(OnGPSIndicatorChange, this);
  if (AISIndicatorStates.Contains(fAISState)) Fire(OnAISIndicatorChange, this);
  if (TCPIndicatorStates.Contains(fTCPState)) Fire(OnTCPIndicatorChange, this);
}
