#pragma once
// Talker and sentence kinds with their fixed texts, and the two recognition tests built on them.
// The order of both enumerations matters: recognition tries members in this order.

#include <cstdint>
#include <string>
#include <string_view>

#include "enum_set.h"

enum TTalkerID : uint8_t {
  satUnknown,
  satGps,
  satGlonass,
  satBeidouBD,
  satBeidouGB,
  satBeidouGN,
  satGalileo,
  satQzssQZ,
  satQzssGQ,
  satIrnssIR,
  satIrnssGI,
  aisReceiver,
};

enum TNMEACommand : uint8_t {
  nmeaUnsupported,
  nmeaAAM,
  nmeaALM,
  nmeaAPB,
  nmeaPOD,
  nmeaBWC,
  nmeaGGA,
  nmeaGLL,
  nmeaGRS,
  nmeaGSA,
  nmeaGST,
  nmeaGSV,
  nmeaHDT,
  nmeaMSK,
  nmeaMSS,
  nmeaR00,
  nmeaRMA,
  nmeaRMB,
  nmeaRMC,
  nmeaRTE,
  nmeaTRF,
  nmeaSTN,
  nmeaVBW,
  nmeaVTG,
  nmeaWPL,
  nmeaXTE,
  nmeaZDA,
  nmeaTXT,
  nmeaVDM,
  nmeaVDO,
};

using TTalkerIDs = TEnumSet<TTalkerID>;
using TNMEACommands = TEnumSet<TNMEACommand>;

inline constexpr TTalkerIDs AllTalkers = TTalkerIDs::Range(satUnknown, aisReceiver);
inline constexpr TNMEACommands AllNMEACommands = TNMEACommands::Range(nmeaUnsupported, nmeaVDO);
// The kinds the receiver link processes.
inline constexpr TNMEACommands NMEACommands = {nmeaGGA, nmeaGLL, nmeaHDT, nmeaRMC,
                                               nmeaTXT, nmeaVDM, nmeaVDO};

// Never assigned; IsValid is called on it and ignores its value.
inline constexpr TNMEACommand NMEACommand = nmeaUnsupported;

namespace TTalkerIDHelper {
std::string_view ToString(TTalkerID aValue);
}

namespace TNMEACommandHelper {
std::string_view ToString(TNMEACommand aValue);
// Does the line look like a sentence from a receiver at all? aSelf is not looked at.
bool IsValid(TNMEACommand aSelf, std::string_view strNMEA);
// Which sentence kind is this line? nmeaUnsupported when none.
TNMEACommand StringToCommand(std::string_view strNMEA);
}  // namespace TNMEACommandHelper
