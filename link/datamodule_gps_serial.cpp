// Serial receiving, port errors, detection and the automatic start.
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <thread>

#include "link/datamodule_gps.h"
#include "link/link_text.h"
#include "platform/application.h"
#include "platform/inifile.h"

namespace {

constexpr const char* kPortKey = "port";
constexpr const char* kRateKey = "rate";
constexpr const char* kNothingRemembered = "-";

using link_text::Fmt;

std::string TrimLine(std::string_view aLine) { return std::string(link_text::Trimmed(aLine)); }

// A failure that ends a probe quietly: the port's error handler has already logged and reported
// an EComError, and an EAbort is silent by design; anything else is shown.
void HandOn(const std::exception_ptr& aFailure) {
  ComExceptions::Run([&] {
    try {
      std::rethrow_exception(aFailure);
    } catch (const EComError&) {
    }
  });
}

}  // namespace

// What tells the GPS side from the AIS side: its members, events and texts.
struct TDataModuleGPS::TSide {
  bool gps;
  TComPort TDataModuleGPS::*port;
  TComPort TDataModuleGPS::*otherPort;
  bool TDataModuleGPS::*detecting;
  bool TDataModuleGPS::*detected;
  int TDataModuleGPS::*errorCode;
  bool TDataModuleGPS::*errorEncountered;
  TNotifyEvent TDataModuleGPS::*onDetecting;
  TNotifyEvent TDataModuleGPS::*onDetect;
  TNotifyEvent TDataModuleGPS::*onNoDetect;
  TGPSErrorEvent TDataModuleGPS::*onError;
  TNotifyEvent TDataModuleGPS::*onBeforeStart;
  TNotifyEvent TDataModuleGPS::*onAfterStop;
  const char* section;
  const char* listening;
  const char* timedOut;  // logged before a timed-out probe closes its port; may be empty
  const char* found;
  const char* notFound;
  const char* cancelled;
  const char* detectedAt;
  const char* noneDetected;
  const char* portFormCancelled;
  const char* iniFormCancelled;
  const char* autoDetected;
  const char* noneAutoDetected;
  const char* unableToStart;
  const char* started;
  const char* stopped;
  const char* lineDropped;
  const char* skipped;
  const char* alreadyDetecting;
  const char* notRemembered;
};

const TDataModuleGPS::TSide& TDataModuleGPS::GPSSide() {
  static const TSide side = {
      .gps = true,
      .port = &TDataModuleGPS::ComPortGPS,
      .otherPort = &TDataModuleGPS::ComPortAIS,
      .detecting = &TDataModuleGPS::fGPSDetecting,
      .detected = &TDataModuleGPS::fGPSDetected,
      .errorCode = &TDataModuleGPS::fGPSComPortErrorCode,
      .errorEncountered = &TDataModuleGPS::fGPSErrorEncountered,
      .onDetecting = &TDataModuleGPS::OnGPSDetecting,
      .onDetect = &TDataModuleGPS::OnGPSDetect,
      .onNoDetect = &TDataModuleGPS::OnNoGPSDetect,
      .onError = &TDataModuleGPS::OnGPSError,
      .onBeforeStart = &TDataModuleGPS::OnBeforeStartGPS,
      .onAfterStop = &TDataModuleGPS::OnAfterStopGPS,
      .section = "GPS",
      .listening = "Listening to GPS at %s with %s baud",
      .timedOut = "",
      .found = "GPS found",
      .notFound = "No GPS found",
      .cancelled = "Detection of GPS cancelled by user",
      .detectedAt = "Detected GPS: %s BaudRate = %s",
      .noneDetected = "No GPS detected.",
      .portFormCancelled = "GPS Autodetection cancelled by user",
      .iniFormCancelled = "Autodetection of GPS cancelled by user",
      .autoDetected = "Auto detected GPS: %s BaudRate = %s",
      .noneAutoDetected = "No GPS auto detected",
      .unableToStart = "Unable to start GPS. ",
      .started = "Started GPS: ",
      .stopped = "GPS Stopped",
      .lineDropped = "Line of %d bytes dropped on GPS port",
      .skipped = "Skipped %s: in use by AIS",
      .alreadyDetecting = "GPS detection already running",
      .notRemembered = "GPS port not remembered: %s",
  };
  return side;
}

const TDataModuleGPS::TSide& TDataModuleGPS::AISSide() {
  static const TSide side = {
      .gps = false,
      .port = &TDataModuleGPS::ComPortAIS,
      .otherPort = &TDataModuleGPS::ComPortGPS,
      .detecting = &TDataModuleGPS::fAISDetecting,
      .detected = &TDataModuleGPS::fAISDetected,
      .errorCode = &TDataModuleGPS::fAISComPortErrorCode,
      .errorEncountered = &TDataModuleGPS::fAISErrorEncountered,
      .onDetecting = &TDataModuleGPS::OnAISDetecting,
      .onDetect = &TDataModuleGPS::OnAISDetect,
      .onNoDetect = &TDataModuleGPS::OnNoAISDetect,
      .onError = &TDataModuleGPS::OnAISError,
      .onBeforeStart = &TDataModuleGPS::OnBeforeStartAIS,
      .onAfterStop = &TDataModuleGPS::OnAfterStopAIS,
      .section = "AIS",
      .listening = "Listening to AIS at %s with %s baud",
      .timedOut = "!!! AIS Detecting timed out",
      .found = "AIS found",
      .notFound = "No AIS found",
      .cancelled = "Detection of AIS cancelled by user",
      .detectedAt = "Detected AIS: %s BaudRate = %s",
      .noneDetected = "No AIS detected.",
      .portFormCancelled = "AIS Autodetection cancelled by user",
      .iniFormCancelled = "Autodetection of AIS cancelled by user",
      .autoDetected = "Auto detected AIS: %s BaudRate = %s",
      .noneAutoDetected = "No AIS auto detected",
      .unableToStart = "Unable to start AIS. ",
      .started = "Started AIS: ",
      .stopped = "AIS Stopped",
      .lineDropped = "Line of %d bytes dropped on AIS port",
      .skipped = "Skipped %s: in use by GPS",
      .alreadyDetecting = "AIS detection already running",
      .notRemembered = "AIS port not remembered: %s",
  };
  return side;
}

void TDataModuleGPS::WireSerialComponents() {
  ComPortGPS.OnRxChar = [this](TObject* Sender, int Count) { ComPortGPSRxChar(Sender, Count); };
  ComPortAIS.OnRxChar = [this](TObject* Sender, int Count) { ComPortAISRxChar(Sender, Count); };
  ComPortGPS.OnError = [this](TComPort* p, EComError& E, TComAction& A) {
    ComPortGPSError(p, E, A);
  };
  ComPortAIS.OnError = [this](TComPort* p, EComError& E, TComAction& A) {
    ComPortAISError(p, E, A);
  };
  ComPortGPS.OnLineDropped = [this](TObject* Sender, uint64_t n) {
    ComPortGPSLineDropped(Sender, n);
  };
  ComPortAIS.OnLineDropped = [this](TObject* Sender, uint64_t n) {
    ComPortAISLineDropped(Sender, n);
  };
  for (TComPort* port : {&ComPortGPS, &ComPortAIS}) {
    port->OnLineError = [this](TObject* Sender, TLineErrors E) { ComPortLineError(Sender, E); };
    port->OnDeviceArrival = [this](TObject* Sender, const std::string& Name) {
      ComPortDeviceArrival(Sender, Name);
    };
    port->OnDeviceRemoved = [this](TObject* Sender, const std::string& Name) {
      ComPortDeviceRemoved(Sender, Name);
    };
  }
  ComSignalGPS.Signal = siRxChar;
  ComSignalGPS.Delay = 100;
  ComSignalGPS.OnSignal = [this](TObject* Sender) { ComSignalGPSSignal(Sender); };
  ComSignalAIS.Signal = siRxChar;
  ComSignalAIS.Delay = 100;
  ComSignalAIS.OnSignal = [this](TObject* Sender) { ComSignalAISSignal(Sender); };
  timerDetect.OnTimer = [this](TObject* Sender) { timerDetectTimer(Sender); };
}

// --- states ----------------------------------------------------------------------------------

static_assert(gpsDisconnected == 0 && gpsSearching == 1 && gpsReceiving == 2);
static_assert(aisDisconnected == 0 && aisSearching == 1 && aisReceiving == 2);

void TDataModuleGPS::SetSideState(const TSide& s, TSideState aState) {
  if (s.gps)
    SetGPSState(static_cast<TGPSState>(aState));
  else
    SetAISState(static_cast<TAISState>(aState));
}

std::string TDataModuleGPS::SideStateText(const TSide& s) const {
  return s.gps ? TGPSStateHelper::ToString(fGPSState) : TAISStateHelper::ToString(fAISState);
}

// --- receiving -------------------------------------------------------------------------------

void TDataModuleGPS::ComPortGPSRxChar(TObject*, int) { ReadLine(GPSSide()); }

void TDataModuleGPS::ComPortAISRxChar(TObject*, int) { ReadLine(AISSide()); }

// One received line of either side. The AIS side filters what it hands to ParseNMEA.
void TDataModuleGPS::ReadLine(const TSide& s) {
  TComPort& port = this->*s.port;
  if (!port.Active()) return;  // a closed port has nothing to say
  const std::string raw = port.ReadAnsiLine();
  if (raw.empty()) return;  // no complete line waits: nothing to read, nothing to pump for
  const std::string line = TrimLine(raw);
  bool& detecting = this->*s.detecting;
  bool& detected = this->*s.detected;
  if (detecting) detected = TNMEACommandHelper::IsValid(NMEACommand, line);
  if (detected && detecting) {
    port.Close();  // the waiting probe sees the flag
  } else if (detected) {
    Fire(OnNMEAReceived, this, line);
    // Dropped lines end the handler without a pump: the port drains what waits on its own.
    if (!s.gps && !AISLineTaken(line)) return;
    ParseNMEA(line);
  }
  Application::ProcessMessages();
}

bool TDataModuleGPS::AISLineTaken(const std::string& aLine) const {
  const bool vdo = aLine.find("VDO") != std::string::npos;
  const bool vdm = aLine.find("VDM") != std::string::npos;
  if (!fAISUseVDO && vdo) return false;
  return fAISUseGPS || vdo || vdm;
}

void TDataModuleGPS::ComSignalGPSSignal(TObject*) { Fire(OnCommPortSignal, this); }

// The AIS pulse has no event a host can assign.
void TDataModuleGPS::ComSignalAISSignal(TObject*) { Fire(fOnAISCommPortSignal, this); }

void TDataModuleGPS::ComPortGPSLineDropped(TObject*, uint64_t Length) {
  Log(Fmt(GPSSide().lineDropped, {std::to_string(Length)}));
}

void TDataModuleGPS::ComPortAISLineDropped(TObject*, uint64_t Length) {
  Log(Fmt(AISSide().lineDropped, {std::to_string(Length)}));
}

// --- start and stop --------------------------------------------------------------------------

void TDataModuleGPS::StartGPS() { Start(GPSSide()); }
void TDataModuleGPS::StartAIS() { Start(AISSide()); }
void TDataModuleGPS::StopGPS() { Stop(GPSSide()); }
void TDataModuleGPS::StopAIS() { Stop(AISSide()); }

void TDataModuleGPS::Start(const TSide& s) {
  if (!(this->*s.detected)) {
    Log(s.unableToStart + SideStateText(s));
    return;
  }
  this->*s.errorEncountered = false;
  (this->*s.port).Open();  // a failure leaves everything below undone
  // The GPS side is the port's now: a playback start that reads on would otherwise take the
  // port's state for its own. It ends unannounced, as it has announced nothing yet.
  if (s.gps && PlayStarting()) EndPlayback();
  Timer.SetInterval(cIntervalDefault);
  Timer.SetEnabled(true);
  ClearErrorCount();
  SetSideState(s, ssReceiving);
  MarkNoPreviousFix();
  if (s.gps) ForgetFixByRMC();
  Fire(this->*s.onBeforeStart, this);
  Log(s.started + SideStateText(s));
}

void TDataModuleGPS::Stop(const TSide& s) {
  // A search left running would start the receiver after the user stopped it.
  if (this->*s.detecting) fCancelDetection = true;
  (this->*s.port).Close();
  SetSideState(s, ssDisconnected);
  // Asked once this side is down: a paused playback it ends no longer counts.
  if (!AnyInputLive()) Timer.SetEnabled(false);
  Fire(this->*s.onAfterStop, this);
  Log(s.stopped);
}

void TDataModuleGPS::CloseGPS() {
  if (fGPSDetecting) fCancelDetection = true;
  // A playback, or its start, ends here before the GPS side stops; a paused one keeps its file.
  PlayStop();
  StopGPS();
}

void TDataModuleGPS::CloseAIS() {
  if (fAISDetecting) fCancelDetection = true;
  StopAIS();
}

// --- port errors, line errors, device changes ------------------------------------------------

void TDataModuleGPS::ComPortGPSError(TComPort* ComPort, EComError& E, TComAction& Action) {
  PortError(GPSSide(), ComPort, E, Action);
}

void TDataModuleGPS::ComPortAISError(TComPort* ComPort, EComError& E, TComAction& Action) {
  PortError(AISSide(), ComPort, E, Action);
}

// Codes 5 and 22 close the port and hold all publication until this side starts again; a read
// time-out (0) closes the AIS port but leaves the GPS port open; other codes are only logged.
void TDataModuleGPS::PortError(const TSide& s, TComPort* aPort, EComError& E, TComAction& Action) {
  Log(Fmt("Error %d: %s (%s %s)", {std::to_string(E.ErrorCode), E.Message(), "", "0"}));
  this->*s.errorCode = E.ErrorCode;
  switch (E.ErrorCode) {
    case ceOwnFailure:
      if (!s.gps) Action = caAbort;
      Fire(this->*s.onError, this, E.ErrorCode, E.Message());
      break;
    case ceAccessDenied:
    case ceBadCommand:
      this->*s.errorEncountered = true;
      Action = caAbort;
      Fire(this->*s.onError, this, E.ErrorCode, E.Message());
      break;
    default: break;
  }
  if (Action == caAbort) {
    if (aPort != nullptr) aPort->Close();
    SetSideState(s, ssDisconnected);
  }
}

void TDataModuleGPS::ComPortLineError(TObject*, TLineErrors LineErrors) {
  for (int k = leBreak; k <= leTxFull; ++k) {
    const auto kind = static_cast<TLineError>(k);
    if (!LineErrors.Contains(kind)) continue;
    ++fErrorCount[k];
    Log(TLineErrorHelper::ToString(kind));
  }
  Fire(OnPortLineError, this);
}

void TDataModuleGPS::ClearErrorCount() { fErrorCount.fill(0); }

int TDataModuleGPS::GetErrorCount(TLineError aError) const {
  return aError < fErrorCount.size() ? fErrorCount[aError] : 0;
}

std::string TDataModuleGPS::LineErrors() const {
  std::string report = "Line errors during this session:\r\n";
  for (int k = leBreak; k <= leTxFull; ++k) {
    report += std::string(19, ' ') + TLineErrorHelper::ToString(static_cast<TLineError>(k)) + ": " +
              std::to_string(fErrorCount[k]) + "\r\n";
  }
  return report;
}

void TDataModuleGPS::ComPortDeviceArrival(TObject* Sender, const std::string&) {
  DetectAvailablePorts();
  Fire(OnDeviceArrival, Sender);
}

void TDataModuleGPS::ComPortDeviceRemoved(TObject* Sender, const std::string&) {
  DetectAvailablePorts();
  Fire(OnDeviceRemoval, Sender);
}

// --- detection -------------------------------------------------------------------------------

void TDataModuleGPS::ClearCancelRequest() {
  if (fCancelDetection)
    for (TDetectWait& w : fDetectWaits) w.cancelled = true;
  fCancelDetection = false;
}

void TDataModuleGPS::BeginDetectWait(TComPort& aPort) {
  fDetectWaits.push_back(
      {&aPort, std::chrono::steady_clock::now() + std::chrono::milliseconds(cDetectTimeOutMs)});
  fDetectTimeOut = false;
  ArmDetectTimer();
}

void TDataModuleGPS::EndDetectWait() {
  fDetectWaits.pop_back();
  if (fDetectWaits.empty()) {
    timerDetect.SetEnabled(false);
    timerDetect.SetInterval(cDetectTimeOutMs);
    return;
  }
  // The outer probe listens on; its time may have run out meanwhile.
  fDetectTimeOut = fDetectWaits.back().timedOut;
  ArmDetectTimer();
  ExpireOverdueDetectWaits();
}

// For the nearest deadline of a probe still listening; the period starts anew.
void TDataModuleGPS::ArmDetectTimer() {
  timerDetect.SetEnabled(false);
  std::size_t nearest = fDetectWaits.size();
  for (std::size_t i = 0; i < fDetectWaits.size(); ++i) {
    if (fDetectWaits[i].timedOut) continue;
    if (nearest == fDetectWaits.size() || fDetectWaits[i].deadline < fDetectWaits[nearest].deadline)
      nearest = i;
  }
  if (nearest == fDetectWaits.size()) return;
  const auto left = fDetectWaits[nearest].deadline - std::chrono::steady_clock::now();
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  fDetectArmedFor = nearest;
  timerDetect.SetInterval(static_cast<unsigned>(std::max<long long>(1, ms)));
  timerDetect.SetEnabled(true);
}

// An outer probe cannot return while a nested one waits, so its listening ends here: its port
// closes (unless the nested probe uses the same one), and it reports once it is back in charge.
void TDataModuleGPS::ExpireDetectWait(std::size_t aWait) {
  TDetectWait& due = fDetectWaits[aWait];
  due.timedOut = true;
  if (aWait + 1 == fDetectWaits.size()) {
    fDetectTimeOut = true;
    return;
  }
  const bool portInUse =
      std::any_of(fDetectWaits.begin() + static_cast<std::ptrdiff_t>(aWait) + 1, fDetectWaits.end(),
                  [&](const TDetectWait& w) { return w.port == due.port; });
  if (!portInUse) due.port->Close();
}

// The timer may tick late (the event loop may be busy); the deadlines themselves are exact.
void TDataModuleGPS::ExpireOverdueDetectWaits() {
  const auto now = std::chrono::steady_clock::now();
  bool expired = false;
  for (std::size_t i = 0; i < fDetectWaits.size(); ++i) {
    if (fDetectWaits[i].timedOut || fDetectWaits[i].deadline > now) continue;
    ExpireDetectWait(i);
    expired = true;
  }
  if (expired) ArmDetectTimer();
}

// The probe the timer was armed for has had its time.
void TDataModuleGPS::timerDetectTimer(TObject*) {
  timerDetect.SetEnabled(false);
  if (fDetectArmedFor < fDetectWaits.size())
    ExpireDetectWait(fDetectArmedFor);
  else
    fDetectTimeOut = true;
  ArmDetectTimer();
}

bool TDataModuleGPS::WaitForDetection(const TSide& s, std::size_t aWait, bool& Cancel) {
  for (;;) {
    Application::ProcessMessages();
    const TDetectWait& w = fDetectWaits[aWait];
    if (fCancelDetection || w.cancelled) {
      Cancel = true;
      return w.timedOut;
    }
    if (this->*s.detected || w.timedOut) return w.timedOut;
    ExpireOverdueDetectWaits();
    if (fDetectWaits[aWait].timedOut) continue;  // seen after one more pump, as a tick would be
    // Not a busy loop: the pump returns at once when nothing is pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The port the other receiver has open is its own; opening it again would fail with 5 and hold
// all publication.
bool TDataModuleGPS::HeldByOther(const TSide& s, TCommPort aPort) const {
  const TComPort& other = this->*s.otherPort;
  if (!other.Active()) return false;
  bool code = false;
  return DeviceNameToCommPort(other.DeviceName, code) == aPort && code;
}

void TDataModuleGPS::Remember(const TSide& s, const std::string& aPort) {
  if (fIniFile == nullptr) return;
  try {
    fIniFile->WriteString(s.section, kPortKey, aPort);
  } catch (const EIniFileException& e) {
    Log(Fmt(s.notRemembered, {e.what()}));  // the receiver is found all the same
  }
}

bool TDataModuleGPS::DetectGPSAt(TCommPort aPort, TBaudRate aBaudrate, bool& Cancel) {
  return DetectAt(GPSSide(), aPort, aBaudrate, Cancel);
}

bool TDataModuleGPS::DetectAISAt(TCommPort aPort, TBaudRate aBaudrate, bool& Cancel) {
  return DetectAt(AISSide(), aPort, aBaudrate, Cancel);
}

bool TDataModuleGPS::DetectAt(const TSide& s, TCommPort aPort, TBaudRate aBaudrate, bool& Cancel) {
  TComPort& port = this->*s.port;
  bool& detecting = this->*s.detecting;
  bool& detected = this->*s.detected;
  const std::string portText = TCommPortHelper::ToString(aPort);

  SetSideState(s, ssSearching);
  port.Close();  // a reception on this port ends here
  Log(Fmt(s.listening, {portText, TBaudRateHelper::ToString(aBaudrate)}));
  if (!AvailablePorts.Contains(aPort)) {
    SetSideState(s, ssDisconnected);
    return false;
  }
  if (HeldByOther(s, aPort)) {
    Log(Fmt(s.skipped, {portText}));
    SetSideState(s, ssDisconnected);
    return false;
  }

  // Cleared on every way out, so no later reception takes its lines for detection lines.
  struct TListening {
    bool& flag;
    ~TListening() { flag = false; }
  } listening{detecting};
  detecting = true;
  port.DeviceName = WithDevicePrefix(portText);
  port.BaudRate = aBaudrate;
  port.Parity = paNone;
  port.DataBits = db8;
  port.StopBits = sb1;

  const unsigned takeOvers = fGPSTakeOvers;
  bool answer = false;
  try {
    this->*s.errorCode = 0;
    Fire(this->*s.onDetecting, this);
    port.Open();
    detected = false;
    BeginDetectWait(port);
    struct TWaitEnd {
      TDataModuleGPS& link;
      ~TWaitEnd() { link.EndDetectWait(); }
    };
    bool timedOut = false;
    {
      const TWaitEnd waitEnd{*this};
      timedOut = WaitForDetection(s, fDetectWaits.size() - 1, Cancel);
    }
    if (!Cancel) {
      if (timedOut) {
        if (*s.timedOut != '\0') Log(s.timedOut);
        port.Close();
      }
      if (detected) Remember(s, portText);
      Log(detected ? s.found : s.notFound);
      detecting = false;
      Fire(detected ? this->*s.onDetect : this->*s.onNoDetect, this);
    }
    // A cancel wins over a line that passed in the same pump: the user has stopped the search.
    answer = detected && !Cancel;
    port.Close();
    EndSearchState(s, takeOvers);
  } catch (...) {
    port.Close();
    HandOn(std::current_exception());
    ComExceptions::Run([&] { EndSearchState(s, takeOvers); });
  }
  return answer;
}

bool TDataModuleGPS::DetectGPSAtPort(TCommPort aPort, TBaudRate StartBaudRate,
                                     TBaudRate EndBaudRate, TBaudRate& pBaudRate, bool& Cancel) {
  return DetectAtPort(GPSSide(), aPort, StartBaudRate, EndBaudRate, pBaudRate, Cancel);
}

bool TDataModuleGPS::DetectAISAtPort(TCommPort aPort, TBaudRate StartBaudRate,
                                     TBaudRate EndBaudRate, TBaudRate& pBaudRate, bool& Cancel) {
  return DetectAtPort(AISSide(), aPort, StartBaudRate, EndBaudRate, pBaudRate, Cancel);
}

bool TDataModuleGPS::DetectAtPort(const TSide& s, TCommPort aPort, TBaudRate StartBaudRate,
                                  TBaudRate EndBaudRate, TBaudRate& pBaudRate, bool& Cancel) {
  if (!AvailablePorts.Contains(aPort)) return false;
  if (HeldByOther(s, aPort)) {
    Log(Fmt(s.skipped, {TCommPortHelper::ToString(aPort)}));
    return false;
  }
  const unsigned takeOvers = fGPSTakeOvers;
  SetSideState(s, ssSearching);
  bool answer = false;
  for (int r = StartBaudRate; r <= EndBaudRate; ++r) {
    const auto rate = static_cast<TBaudRate>(r);
    answer = DetectAt(s, aPort, rate, Cancel);
    std::this_thread::sleep_for(std::chrono::milliseconds(cDetectPauseMs));
    if (answer) pBaudRate = rate;
    if (answer || this->*s.errorCode != 0 || Cancel) break;
  }
  EndSearchState(s, takeOvers);
  return answer;
}

bool TDataModuleGPS::DetectGPSAtPorts(TCommPorts Ports, TBaudRate StartBaudRate,
                                      TBaudRate EndBaudRate, TCommPort& pPort, TBaudRate& pBaudRate,
                                      bool& Cancel) {
  return DetectAtPorts(GPSSide(), Ports, StartBaudRate, EndBaudRate, pPort, pBaudRate, Cancel);
}

bool TDataModuleGPS::DetectAISAtPorts(TCommPorts Ports, TBaudRate StartBaudRate,
                                      TBaudRate EndBaudRate, TCommPort& pPort, TBaudRate& pBaudRate,
                                      bool& Cancel) {
  return DetectAtPorts(AISSide(), Ports, StartBaudRate, EndBaudRate, pPort, pBaudRate, Cancel);
}

bool TDataModuleGPS::DetectAtPorts(const TSide& s, TCommPorts Ports, TBaudRate StartBaudRate,
                                   TBaudRate EndBaudRate, TCommPort& pPort, TBaudRate& pBaudRate,
                                   bool& Cancel) {
  bool answer = false;
  for (int p = spCOM1; p <= spCOM9; ++p) {
    const auto port = static_cast<TCommPort>(p);
    if (!Ports.Contains(port)) continue;
    answer = DetectAtPort(s, port, StartBaudRate, EndBaudRate, pBaudRate, Cancel);
    if (answer) pPort = port;
    if (answer || Cancel) break;
  }
  return answer;
}

// Playback or the position mode, started while a probe waited, owns the GPS state from then on;
// the search it cancelled ends without taking the state back.
void TDataModuleGPS::EndSearchState(const TSide& s, unsigned aTakeOvers) {
  if (s.gps && fGPSTakeOvers != aTakeOvers) return;
  SetSideState(s, ssDisconnected);
}

void TDataModuleGPS::TakeOverGPSSearch() {
  if (!fGPSDetecting) return;
  fCancelDetection = true;
  ++fGPSTakeOvers;
}

// A second search of the same receiver would take the running one's port from under it.
bool TDataModuleGPS::AlreadyDetecting(const TSide& s) {
  if (!(this->*s.detecting)) return false;
  Log(s.alreadyDetecting);
  return true;
}

bool TDataModuleGPS::DetectGPS(TCommPorts Ports, bool B4800) {
  return Detect(GPSSide(), Ports, B4800);
}

bool TDataModuleGPS::DetectAIS(TCommPorts Ports, bool B38400) {
  return Detect(AISSide(), Ports, B38400);
}

bool TDataModuleGPS::DetectGPS(const std::string& aPort) {
  bool code = false;
  const TCommPort port = StrToCommPort(aPort, code);
  return code && DetectGPS(TCommPorts{port}, true);
}

bool TDataModuleGPS::DetectAIS(const std::string& aPort) {
  bool code = false;
  const TCommPort port = StrToCommPort(aPort, code);
  return code && DetectAIS(TCommPorts{port}, true);
}

bool TDataModuleGPS::Detect(const TSide& s, TCommPorts Ports, bool aCurrentRateOnly) {
  if (AlreadyDetecting(s)) return false;
  ClearCancelRequest();
  const unsigned takeOvers = fGPSTakeOvers;
  SetSideState(s, ssSearching);
  const TBaudRate current = (this->*s.port).BaudRate;
  const TBaudRate first = aCurrentRateOnly ? current : br1200;
  const TBaudRate last = aCurrentRateOnly ? current : br256000;
  TCommPort foundPort = spNone;
  TBaudRate foundRate = brDefault;
  bool Cancel = false;
  const bool found = DetectAtPorts(s, Ports, first, last, foundPort, foundRate, Cancel);
  if (Cancel) Log(s.cancelled);
  if (found)
    Log(Fmt(s.detectedAt,
            {TCommPortHelper::ToString(foundPort), TBaudRateHelper::ToString(foundRate)}));
  else
    Log(s.noneDetected);
  EndSearchState(s, takeOvers);
  return found;
}

// --- automatic start -------------------------------------------------------------------------

void TDataModuleGPS::AutoStartGPS(const std::string& atPort, const std::string& atRate) {
  AutoStartAt(GPSSide(), atPort, atRate);
}

void TDataModuleGPS::AutoStartAIS(const std::string& atPort, const std::string& atRate) {
  AutoStartAt(AISSide(), atPort, atRate);
}

void TDataModuleGPS::AutoStartGPS() { AutoStart(GPSSide()); }
void TDataModuleGPS::AutoStartAIS() { AutoStart(AISSide()); }

void TDataModuleGPS::AutoStartGPS(TIniFile* anIniFile) {
  SetIniFile(anIniFile);
  AutoStartGPS();
}

void TDataModuleGPS::AutoStartAIS(TIniFile* anIniFile) {
  SetIniFile(anIniFile);
  AutoStartAIS();
}

void TDataModuleGPS::AutoStartAt(const TSide& s, const std::string& atPort,
                                 const std::string& atRate) {
  if (AlreadyDetecting(s)) return;
  ClearCancelRequest();
  bool found = false;
  if (IsValidPort(atPort) && IsValidBaudrate(atRate)) {
    bool code = false;
    bool Cancel = false;
    found = DetectAt(s, StrToCommPort(atPort, code), StrToBaudRate(atRate, code), Cancel);
    if (Cancel) Log(s.portFormCancelled);
  }
  if (found)
    Log(Fmt(s.autoDetected, {atPort, TBaudRateHelper::ToString((this->*s.port).BaudRate)}));
  else
    Log(s.noneAutoDetected);
  if (found) Start(s);
}

void TDataModuleGPS::AutoStart(const TSide& s) {
  if (AlreadyDetecting(s)) return;
  ClearCancelRequest();
  bool found = false;
  bool Cancel = false;
  if (fIniFile != nullptr) {
    const std::string lastPort = fIniFile->ReadString(s.section, kPortKey, kNothingRemembered);
    const std::string lastRate = fIniFile->ReadString(s.section, kRateKey, kNothingRemembered);
    if (IsValidPort(lastPort) && IsValidBaudrate(lastRate)) {
      bool code = false;
      found = DetectAt(s, StrToCommPort(lastPort, code), StrToBaudRate(lastRate, code), Cancel);
      if (Cancel) Log(s.iniFormCancelled);
    }
    if (found)
      Log(Fmt(s.autoDetected, {lastPort, lastRate}));
    else
      Log(s.noneAutoDetected);
    if (Cancel) return;  // stopped by the user: no scan of all ports after it
  }
  if (!found) found = Detect(s, CommPorts, true);
  if (found) Start(s);
}

void TDataModuleGPS::SetGPSCommPort(const std::string& Value) {
  if (fIniFile != nullptr) fIniFile->WriteString(GPSSide().section, kPortKey, Value);
}

void TDataModuleGPS::SetAISCommPort(const std::string& Value) {
  if (fIniFile != nullptr) fIniFile->WriteString(AISSide().section, kPortKey, Value);
}
