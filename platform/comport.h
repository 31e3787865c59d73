#pragma once
// The serial port component the receiver link is written against: settings by name ("\\.\COM3"),
// open and close, line reads, and events for received data, errors, line errors and device
// changes. Linux stands behind it through QSerialPort; port names COM1..COM9 map to devices by
// the rule of serial_devices.h.
//
// What this papers over in QSerialPort on Linux:
// - A vanished device makes Qt repeat ReadError in a busy loop; we mute the port on the first
//   one, report it once (code 22) while the port is still open, and close it after the handler.
// - Qt's lock file and exclusive mode do not keep out every other program (root's open passes
//   the exclusive mode); we hold an flock on every port we open as well, and ask the device
//   whether another holds it in exclusive mode before we open it, so a port that another program
//   holds by any of the three is busy (code 5), root or not.
// - Qt keeps no usable system error code, and after open its error text can be a stale errno;
//   codes come from our own tables (comport.cpp), messages from strerror or Qt's own texts.
// - Data read during a nested event pump gets no readyRead; we drain after every handler.
// - Reads never block: bytes are gathered into lines as they arrive (TLineReader's rules: CR, LF
//   or CR LF), and OnRxChar fires once for each complete line that waits, so a handler's
//   ReadAnsiLine always finds one. Lines are handed over in short runs, then the event loop
//   gets its turn.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/enum_set.h"
#include "platform/application.h"  // EAbort, ComExceptions
#include "platform/object.h"

enum TBaudRate : uint8_t {
  brDefault,
  br50,
  br75,
  br110,
  br134_5,
  br150,
  br300,
  br600,
  br1200,
  br1800,
  br2000,
  br2400,
  br3600,
  br4800,
  br7200,
  br9600,
  br10400,
  br14400,
  br15625,
  br19200,
  br28800,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000,
  brCustom,
};
enum TParity : uint8_t { paDefault, paNone, paOdd, paEven, paMark, paSpace };
enum TDataBits : uint8_t { dbDefault, db4, db5, db6, db7, db8, db9, db16, db16x };
enum TStopBits : uint8_t { sbDefault, sb1, sb1_5, sb2 };
enum TLineError : uint8_t {
  leBreak,
  leDeviceNotSelected,
  leFrame,
  leIO,
  leMode,
  leOutOfPaper,
  leOverrun,
  leDeviceTimeOut,
  leRxOverflow,
  leParity,
  leTxFull,
};
using TLineErrors = TEnumSet<TLineError>;
inline constexpr int cLineErrorCount = 11;

// The rate in baud, or 0 for brDefault and brCustom.
int BaudRateValue(TBaudRate aRate);

// The prefix of a device name in the Windows form ("\\.\COM3"). The one rule for it: only a
// leading prefix counts.
inline constexpr std::string_view cDevicePrefix = "\\\\.\\";
bool HasDevicePrefix(std::string_view aDeviceName);
// "COM3" -> "\\.\COM3".
std::string WithDevicePrefix(std::string_view aPortName);
// "\\.\COM3" -> "COM3"; a name without the prefix stays as it is.
std::string_view WithoutDevicePrefix(std::string_view aDeviceName);

// The codes a port reports for its failures (EComError::ErrorCode), as on Windows; any other
// system error is passed on as its errno.
enum TComErrorCode : int {
  ceOwnFailure = 0,    // the component's own: a read time-out, a read on a closed port
  ceNotFound = 2,      // no such port, or its device is gone
  ceAccessDenied = 5,  // busy (held by another program) or refused
  ceBadCommand = 22,   // the device vanished while open, or takes no serial settings
};

// What an error handler answers: raise the failure on, or end the failing operation silently.
enum TComAction : uint8_t { caFail, caAbort };

// A failure of a port operation: the system's error code, or 0 for the component's own failures.
class EComError : public std::runtime_error {
 public:
  EComError(int aErrorCode, const std::string& aMessage)
      : std::runtime_error(aMessage), ErrorCode(aErrorCode) {}
  int ErrorCode;
  std::string Message() const { return what(); }
};

class TComPort;
using TComErrorEvent = std::function<void(TComPort* ComPort, EComError& E, TComAction& Action)>;
using TComLineErrorEvent = std::function<void(TObject* Sender, TLineErrors LineErrors)>;
using TComDeviceEvent = std::function<void(TObject* Sender, const std::string& DeviceName)>;
using TComRxCharEvent = std::function<void(TObject* Sender, int Count)>;
using TComLineDroppedEvent = std::function<void(TObject* Sender, uint64_t Length)>;

class TComSignal;

class TComPort : public TObject {
 public:
  TComPort();
  ~TComPort() override;

  // Settings; applied when the port opens. DeviceName is "\\.\COM3" or "COM3". The Default
  // members leave the device's own setting as it is.
  std::string DeviceName = "COM1";
  TBaudRate BaudRate = br4800;
  TParity Parity = paDefault;
  TDataBits DataBits = dbDefault;
  TStopBits StopBits = sbDefault;
  int ReadTimeoutMs = 60000;  // per byte of a started line

  // A line longer than this, its end not counted, is dropped (OnLineDropped) and reading goes on.
  static constexpr int cMaxLineLength = 4096;

  bool Active() const;
  // Opening and closing; no effect when already in that state. A failure to open goes to
  // OnError, then raises EComError (caFail) or EAbort (caAbort). Closing is allowed from inside
  // any handler of this port; no handler of the port runs after it is closed.
  void SetActive(bool aActive);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // The next complete line followed by one CR, whatever its own end was; never blocks. Empty
  // when no complete line waits. On a closed port: code 0 through OnError, then raises.
  std::string ReadAnsiLine();
  // The same: every port ends its lines by the one rule, so the terminator changes nothing.
  std::string ReadAnsiUntil(char aTerminator);
  // Bytes received and not yet read: the waiting lines, each with one CR, and the started one.
  int InputCount() const;

  // The names of the serial devices the system lists ("COM1".."COM9" by our rule), appended.
  void EnumComDevicesFromRegistry(std::vector<std::string>& aList) const;

  // Once for each complete line waiting (Count: bytes waiting); again after each handler while
  // the handler took a line and another waits, including lines that arrived during the handler.
  TComRxCharEvent OnRxChar;
  // Failures with their code (TComErrorCode). 0: a started line whose next byte does not come
  // within ReadTimeoutMs ("Timeout"; the started line is lost), a read on a closed port. 2: no
  // such port, or its device is gone (as Windows' "file not found"). 5: busy (another program
  // holds it by lock file, exclusive mode or flock) or refused. 22: the device vanished while
  // open (reported once, with the port still open; it is closed after the handler unless the
  // handler closed it), or it takes no serial settings (not a terminal). Any other system error:
  // its errno. Failures that no caller waits for (time-out, vanish) go on to ComExceptions when
  // the handler leaves caFail.
  TComErrorEvent OnError;
  // Break, framing, parity and overrun as far as the driver counts them (not on ptys).
  TComLineErrorEvent OnLineError;
  // Ports that appear or go away, with the port name ("COM3"); each component reports alone,
  // from the difference of the port sets, watched from construction on (a component made before
  // the QCoreApplication watches nothing).
  TComDeviceEvent OnDeviceArrival;
  TComDeviceEvent OnDeviceRemoved;
  // A line over cMaxLineLength was dropped; Length counts all its bytes, its end not counted.
  // Told when its end comes, or when the line ends with a time-out or the port's closing.
  TComLineDroppedEvent OnLineDropped;

 private:
  friend class TComSignal;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// What a TComSignal follows.
enum TComSignalKind : uint8_t { siRxChar };

// A pulse on receive activity: SignalValue turns True when characters arrive (before the port's
// OnRxChar runs) and False when none came for Delay ms; OnSignal fires on every change.
class TComSignal : public TObject {
 public:
  explicit TComSignal(TComPort* aComPort = nullptr);
  ~TComSignal() override;

  TComPort* ComPort() const;
  void SetComPort(TComPort* aComPort);

  TComSignalKind Signal = siRxChar;
  int Delay = 100;  // ms
  bool SignalValue() const;
  TNotifyEvent OnSignal;

 private:
  friend class TComPort;
  void Received();
  void Unlinked();
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
