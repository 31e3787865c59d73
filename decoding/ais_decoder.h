#pragma once
// The AIS target record and the decoder of AIS messages 1, 2, 3, 4, 5, 18, 19 and 24 in one or
// two sentence fragments.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "datetime.h"

enum TNavStatus : uint8_t {
  nsUsingEngine,
  nsAtAnchor,
  nsNotUnderCommand,
  nsRestricted,
  nsConstrained,
  nsMoored,
  nsAground,
  nsFishing,
  nsSailing,
  nsHSC,
  nSWIG,
  nsReserved11,
  nsReserved12,
  nsReserved13,
  nsAISSART,
  nsNotDefined,
};

struct TTarget {
  int32_t mmsi = -1;  // -1: nothing decoded
  TNavStatus NavStatus = nsNotDefined;
  double lat = 0.0;
  double long_ = 0.0;  // "long" is a keyword in C++
  double course = 0.0;
  double speed = 0.0;
  int32_t heading = 0;
  bool latavail = false;
  bool longavail = false;
  bool headingavail = false;
  bool courseavail = false;
  bool speedavail = false;
  TDateTime dattim = 0.0;  // UTC date-time of decoding
  int32_t IMONumber = 0;
  std::string CallSign{};  // {}: designated initialisers may leave texts out quietly
  std::string VesselName{};
  std::string Destination{};
  bool rotavail = false;
  double RoT = 0.0;  // degrees per minute

  bool operator==(const TTarget&) const = default;
};

// Sender first; the target is passed by constant reference.
class TObject;  // the host's object model; only pointers pass through here
using TTargetEvent = std::function<void(TObject* Sender, const TTarget& Target)>;

namespace TTargetHelper {
void Clear(TTarget& aTarget);
}

// The one pending fragment, shared by every input; empty at start.
extern std::string NMEABuffer;

// Decodes one "!AIVDM"/"!AIVDO" sentence, keeping a first fragment in NMEABuffer until its
// partner comes. A target with mmsi -1 for anything that yields no report; never throws.
TTarget ProcessAISCommand(std::string_view aCommand) noexcept;
