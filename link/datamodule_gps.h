#pragma once
// The receiver link: one object that owns the GPS and AIS serial ports and the link's timers,
// keeps the one own fix with its previous values and change flags, and publishes the changes on
// its own pace. It answers its host only through the On... events, each called with the link (or
// the component named) as sender and only when assigned.

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/ais_decoder.h"
#include "decoding/datetime.h"
#include "decoding/nmea_vocabulary.h"
#include "link/link_types.h"
#include "platform/client_socket.h"
#include "platform/comport.h"
#include "platform/object.h"
#include "platform/play_file.h"
#include "platform/timer.h"

class TIniFile;

// Publication interval of the fix, and the one while track points are handed in (ms).
inline constexpr unsigned cIntervalDefault = 1153;
inline constexpr unsigned cIntervalTrackPlayback = 1;
// The previous position, speed, course and heading right after an input starts: no value yet.
// Far outside every value a sentence carries, so the first fix after a start counts as changed.
inline constexpr double cUnassignedValue = 2147483647.0;

// The states in which a link's indicator pulses.
inline constexpr TEnumSet<TGPSState> GPSIndicatorStates = {gpsReceiving, gpsPlaying,
                                                           gpsTrackProcessing};
inline constexpr TEnumSet<TAISState> AISIndicatorStates = {aisReceiving};
inline constexpr TEnumSet<TTCPState> TCPIndicatorStates = {tcpConnected};

using TGPSChangeEvent =
    std::function<void(TObject* Sender, TDateTime DateTime, double Lat, double Lng, double Speed,
                       double Course, double Heading)>;
using TPositionChangeEvent =
    std::function<void(TObject* Sender, TDateTime DateTime, double Lat, double Lng)>;
using TCourseChangeEvent = std::function<void(TObject* Sender, TDateTime DateTIme, double Course)>;
using TSpeedChangeEvent = std::function<void(TObject* Sender, TDateTime DateTIme, double Speed)>;
using TNMEAEvent = std::function<void(TObject* Sender, std::string Sentence)>;
using TAfterProcessedEvent = std::function<void(TObject* Sender, std::string Text)>;
using TGPSErrorEvent = std::function<void(TObject* Sender, int ErrorCode, std::string ErrorMsg)>;
using TGPSStateEvent = std::function<void(TObject* Sender, TGPSState State)>;
using TAISStateEvent = std::function<void(TObject* Sender, TAISState State)>;
using TTCPStateEvent = std::function<void(TObject* Sender, TTCPState State)>;

// The serial ports COM1..COM9 the system lists; rebuilt by DetectAvailablePorts.
extern TCommPorts AvailablePorts;
// True while positions handed in are processed as sentences; read by hosts only.
extern bool gProcessMouseAsNMEA;

class TDataModuleGPS : public TObject {
 public:
  TDataModuleGPS();
  ~TDataModuleGPS() override;

  // Components.
  TTimer IndicatorTimer;
  TTimer timerDetect;
  TTimer timerSimulate;
  // Goes on with a playback read that gave up its turn: the warm-up of Play, or a tick's lines.
  TTimer timerPlayRead;
  TTimer Timer;
  TComPort ComPortGPS;
  TComPort ComPortAIS;
  TComSignal ComSignalGPS{&ComPortGPS};  // after their ports: linked from construction on
  TComSignal ComSignalAIS{&ComPortAIS};
  TClientSocket ClientSocket;

  // Properties.
  std::string LogMsg() const { return fLogMsg; }
  TIniFile* IniFile() const { return fIniFile; }
  void SetIniFile(TIniFile* Value) { fIniFile = Value; }
  std::string GPSCommPort() const;
  TCommPort GPSPort() const;
  TBaudRate GPSBaudrate() const { return ComPortGPS.BaudRate; }
  std::string GPSSettings() const;
  std::string AISCommPort() const;
  TCommPort AISPort() const;
  TBaudRate AISBaudrate() const { return ComPortAIS.BaudRate; }
  std::string AISSettings() const;
  bool GPSDetected() const { return fGPSDetected; }
  bool GPSStarted() const { return ComPortGPS.Active(); }
  bool AISDetected() const { return fAISDetected; }
  bool AISStarted() const { return ComPortAIS.Active(); }
  TGPSState GPSState() const { return fGPSState; }
  void SetGPSState(TGPSState Value);
  TAISState AISState() const { return fAISState; }
  void SetAISState(TAISState Value);
  TTCPState TCPState() const { return fTCPState; }
  void SetTCPState(TTCPState Value);
  bool AISUseGPS() const { return fAISUseGPS; }
  void SetAISUseGPS(bool Value) { fAISUseGPS = Value; }
  bool AISUseVDO() const { return fAISUseVDO; }
  void SetAISUseVDO(bool Value) { fAISUseVDO = Value; }
  // The AIS port's filter under the two options: whether a trimmed line it received goes on to
  // ParseNMEA.
  bool AISLineTaken(const std::string& aLine) const;
  std::string TCPHost() const { return GetTCPHost(); }
  int TCPPort() const { return GetTCPPort(); }
  std::string TCPAddress() const { return GetTCPIPAddress(); }
  bool TCPStarted() const { return GetTCPStarted(); }
  std::string GetTCPHost() const;
  int GetTCPPort() const;
  std::string GetTCPIPAddress() const;
  bool GetTCPStarted() const;
  std::string PlayFilename() const { return fPlayFilename; }
  unsigned PlaySpeed() const { return GetPlaySpeed(); }
  unsigned GetPlaySpeed() const;
  void SetPlaySpeed(unsigned Value);
  int SkipCount() const { return fSkipCount; }
  void SetSkipCount(int Value) { fSkipCount = Value; }
  // The current fix, published or not.
  TDateTime DateTime() const { return fNMEADateTime; }
  double Lat() const { return fLat; }
  double Lng() const { return fLng; }
  double Course() const { return fCourse; }
  double Heading() const { return fHeading; }
  double Speed() const { return fSpeed; }

  // Events.
  TNotifyEvent OnLog;
  TNotifyEvent OnGPSDetect;
  TNotifyEvent OnGPSDetecting;
  TNotifyEvent OnNoGPSDetect;
  TGPSErrorEvent OnGPSError;
  TNotifyEvent OnAISDetect;
  TNotifyEvent OnAISDetecting;
  TNotifyEvent OnNoAISDetect;
  TGPSErrorEvent OnAISError;
  TNotifyEvent OnTCPConnecting;    // sender: the TCP client
  TNotifyEvent OnTCPConnected;     // sender: the TCP client
  TNotifyEvent OnTCPLookUp;        // sender: the TCP client
  TNotifyEvent OnTCPDisconnected;  // sender: the TCP client
  TGPSErrorEvent OnTCPError;
  TGPSStateEvent OnGPSStateChange;
  TAISStateEvent OnAISStateChange;
  TTCPStateEvent OnTCPStateChange;
  TNMEAEvent OnNMEAReceived;
  TGPSChangeEvent OnGPSChange;
  TPositionChangeEvent OnPositionChange;
  TCourseChangeEvent OnCourseChange;
  TCourseChangeEvent OnHeadingChange;  // the heading travels as Course
  TSpeedChangeEvent OnSpeedChange;
  TTargetEvent OnTargetReceived;
  TNotifyEvent OnGPSIndicatorChange;
  TNotifyEvent OnAISIndicatorChange;
  TNotifyEvent OnTCPIndicatorChange;
  TNotifyEvent OnBeforeStartGPS;
  TNotifyEvent OnBeforeStartAIS;
  TNotifyEvent OnBeforeStartTCP;
  TNotifyEvent OnAfterStopGPS;
  TNotifyEvent OnAfterStopAIS;
  TNotifyEvent OnAfterStopTCP;
  TAfterProcessedEvent OnAfterProcessed;
  TNotifyEvent OnCommPortSignal;
  TNotifyEvent OnAfterPlay;
  TNotifyEvent OnBeforePlay;
  TNotifyEvent OnBeforeTracking;
  TNotifyEvent OnAfterTracking;
  TNotifyEvent OnPortLineError;
  TNotifyEvent OnDeviceArrival;  // sender: the port component that saw the change
  TNotifyEvent OnDeviceRemoval;  // sender: the port component that saw the change

  // Detection of a receiver: over a set of ports (at the component's rate, or at every rate),
  // or on one port by name.
  bool DetectGPS(TCommPorts Ports, bool B4800);
  bool DetectAIS(TCommPorts Ports, bool B38400);
  bool DetectGPS(const std::string& aPort);
  bool DetectAIS(const std::string& aPort);
  // Receiving from a detected receiver. A port that fails to open raises EComError or EAbort
  // from Start (and so from AutoStart); callers from the event loop go through ComExceptions::Run.
  // A Stop during that receiver's detection also ends the detection.
  void StartGPS();
  void StopGPS();
  void StartAIS();
  void StopAIS();
  // Everything a receiver does ends: its detection, then its reception.
  void CloseGPS();
  void CloseAIS();
  // Find the receiver and start it once found: from the INI settings, then over every port; with
  // a host's INI object; or on one port at one rate.
  void AutoStartGPS();
  void AutoStartGPS(TIniFile* anIniFile);
  void AutoStartGPS(const std::string& atPort, const std::string& atRate);
  void AutoStartAIS();
  void AutoStartAIS(TIniFile* anIniFile);
  void AutoStartAIS(const std::string& atPort, const std::string& atRate);
  void SetGPSCommPort(const std::string& Value);
  void SetAISCommPort(const std::string& Value);
  // Sentences from a TCP server; its text goes into the own fix like the GPS port's.
  void StartTCP(const std::string& Host, int Port);
  void StopTCP();
  void CloseTCP();

  // Playback of a recorded file in place of the GPS port, one line per tick of timerSimulate
  // (aFrequency ms), skipping aSkipCount lines before each. A file that exists but cannot be
  // opened raises EInOutError. Started while a GPS search waits, it ends the search and keeps the
  // GPS side, as does the position mode. Play reads only a bounded part of the file itself; a
  // warm-up that has not found its line by then goes on in ticks of timerPlayRead, in state
  // gpsReceiving: PlayPause holds it and PlayResume goes on with it; PlayStop (but not while
  // paused) and a GPS port that starts meanwhile end it unannounced.
  void Play(const std::string& aFilename, int aFrequency, int aSkipCount);
  void PlayPause();
  void PlayResume();
  void PlayStop();

  // Track points handed in by the host go straight into the fix, published at once.
  void Tracking_Start();
  void Tracking_Stop();
  void ProcessPoint(TDateTime aDateTime, double aLat, double aLng, double aCourse, double aSpeed);
  // A position made into a GGA sentence and processed as if received; other kinds do nothing.
  void ProcessAsNMEA(double aLat, double aLng, TNMEACommand aNMEACmd);
  // The position mode: the GPS port stops and positions are fed in.
  void ProcessAsNMEA(bool Enable);

  // Line errors since the last start.
  std::string LineErrors() const;
  int GetErrorCount(TLineError aError) const;

  // Port lists, one entry per line, each followed by CRLF.
  std::string AvailableGPSPorts();
  std::string AvailableAISPorts();
  std::string SupportedPorts();
  std::string SupportedBaudRates() const;
  std::string SupportedNMEACommands() const;

 protected:
  // The link's own services; its inputs call these, hosts do not.
  void Log(std::string_view aMsg);

  // The one door for a sentence from any input: 0 processed, -1 rejected, -2 not processed.
  int ParseNMEA(std::string strNMEA);
  TNMEACommand Command(const std::string& strNMEA) const;
  int ProcessGGA(const std::string& strNMEA);
  int ProcessGLL(const std::string& strNMEA);
  int ProcessRMC(const std::string& strNMEA);
  int ProcessHDT(const std::string& strNMEA);
  int ProcessTXT(const std::string& strNMEA);
  int ProcessVDM(const std::string& strNMEA);
  int ProcessVDO(const std::string& strNMEA);

  void DetectAvailablePorts();
  bool PortAvailable(TCommPort aPort) const;
  bool IsValidPort(const std::string& aPort) const;
  bool IsValidBaudrate(const std::string& aBaudrate) const;

  void TimerTimer(TObject* Sender);
  void IndicatorTimerTimer(TObject* Sender);

  // Handlers of the serial components.
  void ComPortGPSRxChar(TObject* Sender, int Count);
  void ComPortAISRxChar(TObject* Sender, int Count);
  void ComSignalGPSSignal(TObject* Sender);
  void ComSignalAISSignal(TObject* Sender);
  void ComPortGPSError(TComPort* ComPort, EComError& E, TComAction& Action);
  void ComPortAISError(TComPort* ComPort, EComError& E, TComAction& Action);
  void ComPortLineError(TObject* Sender, TLineErrors LineErrors);
  void ComPortDeviceArrival(TObject* Sender, const std::string& DeviceName);
  void ComPortDeviceRemoved(TObject* Sender, const std::string& DeviceName);
  void ComPortGPSLineDropped(TObject* Sender, uint64_t Length);
  void ComPortAISLineDropped(TObject* Sender, uint64_t Length);
  void ClearErrorCount();

  // Detection in three levels: every port of a set, one port over a range of rates, and one
  // attempt (the probe) at one port and rate. Cancel is only ever set, and every level stops once
  // it is; a cancelled search answers False. A port the other receiver has open is skipped.
  bool DetectGPSAtPorts(TCommPorts Ports, TBaudRate StartBaudRate, TBaudRate EndBaudRate,
                        TCommPort& pPort, TBaudRate& pBaudRate, bool& Cancel);
  bool DetectAISAtPorts(TCommPorts Ports, TBaudRate StartBaudRate, TBaudRate EndBaudRate,
                        TCommPort& pPort, TBaudRate& pBaudRate, bool& Cancel);
  bool DetectGPSAtPort(TCommPort aPort, TBaudRate StartBaudRate, TBaudRate EndBaudRate,
                       TBaudRate& pBaudRate, bool& Cancel);
  bool DetectAISAtPort(TCommPort aPort, TBaudRate StartBaudRate, TBaudRate EndBaudRate,
                       TBaudRate& pBaudRate, bool& Cancel);
  bool DetectGPSAt(TCommPort aPort, TBaudRate aBaudrate, bool& Cancel);
  bool DetectAISAt(TCommPort aPort, TBaudRate aBaudrate, bool& Cancel);
  void timerDetectTimer(TObject* Sender);

  // Handlers of the TCP client.
  void ClientSocketLookup(TObject* Sender, TCustomWinSocket* Socket);
  void ClientSocketConnecting(TObject* Sender, TCustomWinSocket* Socket);
  void ClientSocketConnect(TObject* Sender, TCustomWinSocket* Socket);
  void ClientSocketDisconnect(TObject* Sender, TCustomWinSocket* Socket);
  void ClientSocketRead(TObject* Sender, TCustomWinSocket* Socket);
  void ClientSocketError(TObject* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent,
                         int& ErrorCode);

  void timerSimulateTimer(TObject* Sender);
  void timerPlayReadTimer(TObject* Sender);

  // The longest line an input keeps; a longer one is dropped with a log line.
  static constexpr std::size_t cMaxLineLength = 4096;

  // How long a probe listens, from the opening of its port (ms).
  static constexpr int cDetectTimeOutMs = 5000;
  // The pause after each attempt (ms); it blocks the GUI thread.
  static constexpr int cDetectPauseMs = 100;

  // Every start of an input forgets the previous fix values (not the previous time).
  void MarkNoPreviousFix();
  // A new GPS input forgets that an RMC wrote the fix: its first GGA derives as after a GGA. The
  // AIS port and what writes no position leave it: it belongs to the GPS sentences.
  void ForgetFixByRMC() { fFixByRMC = false; }
  // The change test of the fix: exact, and a NaN on either side counts as a change.
  static bool Differs(double aNew, double aOld) { return !(aNew == aOld); }
  // Does any input still deliver into the fix? A stop disables Timer only when none does, and
  // asks once its own input is down.
  bool AnyInputLive() const;

  std::string fLogMsg;
  TIniFile* fIniFile = nullptr;  // lent by the host, never freed here
  std::vector<std::string> fNMEAList;
  std::array<int, cLineErrorCount> fErrorCount{};
  int fGPSComPortErrorCode = 0;
  int fAISComPortErrorCode = 0;
  int fTCPComPortErrorCode = 0;
  bool fGPSDetecting = false;
  bool fGPSDetected = false;
  bool fAISDetecting = false;
  bool fAISDetected = false;
  bool fTCPConnecting = false;
  bool fTCPConnected = false;
  bool fDetectTimeOut = false;
  bool fGPSErrorEncountered = false;  // while any of the three is set, nothing is published
  bool fAISErrorEncountered = false;
  bool fTCPErrorEncountered = false;
  bool fCancelDetection = false;
  TGPSState fGPSState = gpsDisconnected;
  TAISState fAISState = aisDisconnected;
  TTCPState fTCPState = tcpDisconnected;
  bool fAISUseGPS = false;
  bool fAISUseVDO = false;
  std::string fPlayFilename;
  TPlayFile fPlayFile;
  // A playback read spread over several turns: what it is, the playback it belongs to, and what
  // it has found so far.
  enum TPlayRead { prNone, prWarmUp, prTick };
  TPlayRead fPlayRead = prNone;
  unsigned fPlayReadFile = 0;
  int fPlayFrequency = 0;  // of the Play whose warm-up runs
  int fPlaySkipCount = 0;
  long long fTickReads = 0;  // lines the running tick has read
  std::string fTickCandidate;
  int fSkipCount = 0;
  double fPlayTimeDiff = 0.0;  // days added to played fix times
  double fOldLat = 0.0;
  double fOldLng = 0.0;
  double fOldSpeed = 0.0;
  double fOldCourse = 0.0;
  double fOldHeading = 0.0;
  TDateTime fOldNMEADateTime = 0.0;
  double fCourse = 0.0;
  double fHeading = 0.0;
  bool fUseHeading = false;  // a heading sentence came; the heading no longer follows the course
  bool fFixByRMC = false;    // an RMC wrote the fix last: a GGA then keeps its speed and course
  TDateTime fNMEADateTime = 0.0;
  double fLat = 0.0;
  double fLng = 0.0;
  double fSpeed = 0.0;
  bool fLatChanged = false;
  bool fLngChanged = false;
  bool fSpeedChanged = false;
  bool fCourseChanged = false;
  bool fHeadingChanged = false;
  // No property: a host cannot assign these, so they never fire.
  TNotifyEvent fOnAISCommPortSignal;
  TGPSChangeEvent fOnAISChange;
  std::string fComLogFile;

  // The probes waiting for a line, innermost last. A probe started inside another one's wait
  // gets its own full time; the shared timerDetect is armed for the nearest deadline, so an
  // outer probe still ends its listening on time while the inner one runs.
  struct TDetectWait {
    TComPort* port;
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;
    bool cancelled = false;  // a cancel request that a later search cleared before it was seen
  };
  std::vector<TDetectWait> fDetectWaits;
  unsigned fGPSTakeOvers = 0;       // inputs that took the GPS side over from a waiting probe
  std::size_t fDetectArmedFor = 0;  // index in fDetectWaits the timer is armed for

 private:
  struct TSide;
  static const TSide& GPSSide();
  static const TSide& AISSide();
  enum TSideState { ssDisconnected, ssSearching, ssReceiving };

  void DataModuleCreate();
  void DataModuleDestroy();
  void WireSerialComponents();
  void WireTCPComponent();

  void SetSideState(const TSide& s, TSideState aState);
  std::string SideStateText(const TSide& s) const;
  void Start(const TSide& s);
  void Stop(const TSide& s);
  // Reads and routes one line of a side: ComPortGPSRxChar and ComPortAISRxChar.
  void ReadLine(const TSide& s);
  void PortError(const TSide& s, TComPort* aPort, EComError& E, TComAction& Action);
  bool HeldByOther(const TSide& s, TCommPort aPort) const;
  bool DetectAt(const TSide& s, TCommPort aPort, TBaudRate aBaudrate, bool& Cancel);
  bool DetectAtPort(const TSide& s, TCommPort aPort, TBaudRate StartBaudRate, TBaudRate EndBaudRate,
                    TBaudRate& pBaudRate, bool& Cancel);
  bool DetectAtPorts(const TSide& s, TCommPorts Ports, TBaudRate StartBaudRate,
                     TBaudRate EndBaudRate, TCommPort& pPort, TBaudRate& pBaudRate, bool& Cancel);
  bool Detect(const TSide& s, TCommPorts Ports, bool aCurrentRateOnly);
  bool AlreadyDetecting(const TSide& s);
  void AutoStartAt(const TSide& s, const std::string& atPort, const std::string& atRate);
  void AutoStart(const TSide& s);
  void Remember(const TSide& s, const std::string& aPort);
  // Waits for the probe's line, its time-out or a cancel request; true when its time ran out.
  bool WaitForDetection(const TSide& s, std::size_t aWait, bool& Cancel);
  void BeginDetectWait(TComPort& aPort);
  void EndDetectWait();
  void ArmDetectTimer();
  // The probe's time is up: the innermost one sees it in its wait; an outer one stops listening.
  void ExpireDetectWait(std::size_t aWait);
  // Expires every probe whose deadline has passed, whatever the timer did.
  void ExpireOverdueDetectWaits();
  // Scans and automatic starts clear the cancel request; a waiting probe still gets it.
  void ClearCancelRequest();
  // Playback and the position mode cancel a waiting GPS probe and keep the GPS state: a search
  // level ending after that leaves the state alone (aTakeOvers: the count at its start).
  void TakeOverGPSSearch();
  void EndSearchState(const TSide& s, unsigned aTakeOvers);

  void ShiftPlayedTime();
  // What one sentence's own change tests found.
  struct TFixChanges {
    bool lat = false;
    bool lng = false;
    bool speed = false;
    bool course = false;
  };
  // Flags what changed and moves it into the previous values; CommitFix also the previous time.
  void FlagChanges(const TFixChanges& aChanged);
  void CommitFix(const TFixChanges& aChanged);
  // One turn of the playback read; true once it is over (done, or its playback gone).
  bool WarmUpTurn();
  bool TickTurn();
  void EndWarmUp(bool aTimed);
  // A read spread over turns runs, or is held by a pause, for the file that is open now.
  bool PlayReadIsOurs() const;
  // The start of Play reads on in later turns, or is held there by a pause.
  bool PlayStarting() const;
  // The file, its read and both timers of the playback end; the state is the caller's.
  void EndPlayback();
  // The next line of the playback file for this turn (plLine), or plEnd at the end of the file,
  // or plPending once the turn's bytes are taken or its time aUntil has come; the next call goes
  // on from there. A line too long to keep is logged and passed over.
  enum TPlayLine { plLine, plEnd, plPending };
  TPlayLine NextPlayLine(std::string& aLine, std::size_t& aBudget,
                         TPlayFile::TClock::time_point aUntil);
};

// The one instance, made by the program body.
extern TDataModuleGPS* DataModuleGPS;
