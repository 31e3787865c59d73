#pragma once
// The serial port component the receiver link is written against: settings by name ("\\.\COM3"),
// open and close, line reads, and events for received data, errors, line errors and device
// changes. Linux stands behind it through QSerialPort; port names COM1..COM9 map to devices by
// the rule of serial_devices.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoding/enum_set.h"
#include "platform/object.h"

enum TBaudRate : uint8_t {
  brDefault, br50, br75, br110, br134_5, br150, br300, br600, br1200, br1800, br2000, br2400,
  br3600, br4800, br7200, br9600, br10400, br14400, br15625, br19200, br28800, br38400, br56000,
  br57600, br115200, br128000, br256000, brCustom,
};
enum TParity : uint8_t { paDefault, paNone, paOdd, paEven, paMark, paSpace };
enum TDataBits : uint8_t { dbDefault, db4, db5, db6, db7, db8, db9, db16, db16x };
enum TStopBits : uint8_t { sbDefault, sb1, sb1_5, sb2 };
enum TLineError : uint8_t {
  leBreak, leDeviceNotSelected, leFrame, leIO, leMode, leOutOfPaper, leOverrun, leDeviceTimeOut,
  leRxOverflow, leParity, leTxFull,
};
using TLineErrors = TEnumSet<TLineError>;
inline constexpr int cLineErrorCount = 11;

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

// The silent abort an error handler can choose; passed over without a message.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class TComPort;
using TComErrorEvent = std::function<void(TComPort* ComPort, EComError& E, TComAction& Action)>;
using TComLineErrorEvent = std::function<void(TObject* Sender, TLineErrors LineErrors)>;
using TComDeviceEvent = std::function<void(TObject* Sender, const std::string& DeviceName)>;
using TComRxCharEvent = std::function<void(TObject* Sender, int Count)>;

class TComPort : public TObject {
 public:
  TComPort();
  ~TComPort() override;

  // Settings; applied when the port opens.
  std::string DeviceName = "COM1";
  TBaudRate BaudRate = br4800;
  TParity Parity = paDefault;
  TDataBits DataBits = dbDefault;
  TStopBits StopBits = sbDefault;
  int ReadTimeoutMs = 60000;  // per byte of a started line

  bool Active() const;
  void SetActive(bool aActive);  // opening reports failures through OnError, then raises
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // The names of the serial devices the system lists ("COM1".."COM9" by our rule), appended.
  void EnumComDevicesFromRegistry(std::vector<std::string>& aList) const;

  TComRxCharEvent OnRxChar;
  TComErrorEvent OnError;
  TComLineErrorEvent OnLineError;
  TComDeviceEvent OnDeviceArrival;
  TComDeviceEvent OnDeviceRemoved;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
