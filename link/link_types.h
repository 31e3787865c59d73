#pragma once
// The words of the receiver link: serial ports COM1..COM9, the accepted baud rates, the three link
// states, and the texts of these and of the serial and TCP settings and errors the link shows.

#include <cstdint>
#include <string>
#include <string_view>

#include "decoding/enum_set.h"
#include "platform/client_socket.h"
#include "platform/comport.h"

enum TCommPort : uint8_t {
  spNone,
  spCOM1,
  spCOM2,
  spCOM3,
  spCOM4,
  spCOM5,
  spCOM6,
  spCOM7,
  spCOM8,
  spCOM9,
};
using TCommPorts = TEnumSet<TCommPort>;
// Every port the link can address; spNone is not one.
inline constexpr TCommPorts CommPorts = TCommPorts::Range(spCOM1, spCOM9);

using TBaudRates = TEnumSet<TBaudRate>;
// The rates of the GPS and the AIS receiver.
inline constexpr TBaudRates BaudRates = {br4800, br38400};

enum TGPSState : uint8_t {
  gpsDisconnected,
  gpsSearching,
  gpsReceiving,
  gpsPlaying,
  gpsPause,
  gpsTrackProcessing,
};
enum TAISState : uint8_t { aisDisconnected, aisSearching, aisReceiving };
enum TTCPState : uint8_t { tcpDisconnected, tcpConnecting, tcpConnected };

// "COM1".."COM9" exactly (case-sensitive, untrimmed); anything else gives spNone, Code False.
TCommPort StrToCommPort(std::string_view S, bool& Code);
// A device name "\\.\COM3" back to its port; a name without that prefix is no port.
TCommPort DeviceNameToCommPort(std::string_view S, bool& Code);
// "4800" or "38400" exactly; every other text gives brDefault, Code False.
TBaudRate StrToBaudRate(std::string_view S, bool& Code);

namespace TCommPortHelper {
std::string ToString(TCommPort aValue);
}
namespace TBaudRateHelper {
std::string ToString(TBaudRate aValue);
}
namespace TParityHelper {
std::string ToString(TParity aValue);
}
namespace TDatabitsHelper {
std::string ToString(TDataBits aValue);
}
namespace TStopbitsHelper {
std::string ToString(TStopBits aValue);
}
namespace TLineErrorHelper {
std::string ToString(TLineError aValue);
}
namespace TErrorEventHelper {
std::string ToString(TErrorEvent aValue);
}
// The state texts are the user's (Dutch).
namespace TGPSStateHelper {
std::string ToString(TGPSState aValue);
}
namespace TAISStateHelper {
std::string ToString(TAISState aValue);
}
namespace TTCPStateHelper {
std::string ToString(TTCPState aValue);
}
