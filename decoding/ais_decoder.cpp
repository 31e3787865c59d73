#include "ais_decoder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "ais_payload.h"

std::string NMEABuffer;

namespace {

enum class Field : uint8_t {
  Mmsi,
  NavStatus,
  RateOfTurn,
  Speed,
  Longitude,
  Latitude,
  Course,
  Heading,
  ImoNumber,
  VesselName,
  Destination,
};

struct FieldDescriptor {
  Field field;
  int32_t start;  // first bit, from 1
  int32_t bits;
};

constexpr int64_t EndBit(const FieldDescriptor& f) { return int64_t{f.start} + f.bits - 1; }

template <size_t N>
constexpr bool FitsIn(const FieldDescriptor (&fields)[N], int32_t messageBits) {
  for (const FieldDescriptor& f : fields)
    if (f.start < 1 || f.bits < 1 || EndBit(f) > messageBits) return false;
  return true;
}

// Field layouts of ITU-R M.1371. Bits not listed (repeat indicator, accuracy, time stamp, call
// sign, dimensions ...) are not read. Units and not-available values are in Store below, as
// they are the same for every type that carries the field.
// clang-format off
constexpr FieldDescriptor kPositionReport[] = {  // types 1, 2, 3
  // field               start  bits
  {Field::Mmsi,              9,   30},
  {Field::NavStatus,        39,    4},
  {Field::RateOfTurn,       43,    8},
  {Field::Speed,            51,   10},
  {Field::Longitude,        62,   28},
  {Field::Latitude,         90,   27},
  {Field::Course,          117,   12},
  {Field::Heading,         129,    9},
};
constexpr FieldDescriptor kBaseStation[] = {     // type 4: the station only
  {Field::Mmsi,              9,   30},
};
constexpr FieldDescriptor kStaticVoyage[] = {    // type 5
  {Field::Mmsi,              9,   30},
  {Field::ImoNumber,        41,   30},
  {Field::VesselName,      113,  120},
  {Field::Destination,     303,  120},
};
constexpr FieldDescriptor kClassBPosition[] = {  // type 18
  {Field::Mmsi,              9,   30},
  {Field::Speed,            47,   10},
  {Field::Longitude,        58,   28},
  {Field::Latitude,         86,   27},
  {Field::Course,          113,   12},
  {Field::Heading,         125,    9},
};
constexpr FieldDescriptor kClassBExtended[] = {  // type 19
  {Field::Mmsi,              9,   30},
  {Field::Speed,            47,   10},
  {Field::Longitude,        58,   28},
  {Field::Latitude,         86,   27},
  {Field::Course,          113,   12},
  {Field::Heading,         125,    9},
  {Field::VesselName,      144,  120},
};
constexpr FieldDescriptor kStaticPartA[] = {     // type 24, part number 0
  {Field::Mmsi,              9,   30},
  {Field::VesselName,       41,  120},
};
constexpr FieldDescriptor kStaticPartB[] = {     // type 24, other part numbers: no name
  {Field::Mmsi,              9,   30},
};
// clang-format on

static_assert(FitsIn(kPositionReport, 168));
static_assert(FitsIn(kBaseStation, 168));
static_assert(FitsIn(kStaticVoyage, 424));
static_assert(FitsIn(kClassBPosition, 168));
static_assert(FitsIn(kClassBExtended, 312));
static_assert(FitsIn(kStaticPartA, 160));
static_assert(FitsIn(kStaticPartB, 168));

constexpr int32_t kPartNumberStart = 39;  // type 24
constexpr int32_t kPartNumberBits = 2;

bool Holds(const TBits& bits, int32_t aStart, int32_t aCount) {
  return int64_t{aStart} + aCount - 1 <= static_cast<int64_t>(bits.Size());
}

std::span<const FieldDescriptor> LayoutOf(int32_t aType, const TBits& bits) {
  switch (aType) {
    case 1:
    case 2:
    case 3: return kPositionReport;
    case 4: return kBaseStation;
    case 5: return kStaticVoyage;
    case 18: return kClassBPosition;
    case 19: return kClassBExtended;
    case 24:
      // Part B (number 1) carries the call sign and dimensions where part A has the name.
      if (Holds(bits, kPartNumberStart, kPartNumberBits) &&
          BitToInt(bits, kPartNumberStart, kPartNumberBits) == 0)
        return kStaticPartA;
      return kStaticPartB;
    default: return {};
  }
}

// A text keeps the whole characters that the payload holds; a character cut by its end would
// read as another one.
std::string WholeCharacters(const TBits& bits, const FieldDescriptor& f) {
  const int64_t there = static_cast<int64_t>(bits.Size()) - f.start + 1;
  if (there < 6) return {};
  const int64_t length = std::min<int64_t>(f.bits, there / 6 * 6);
  return BitToString(bits, f.start, static_cast<int32_t>(length));
}

// A number field that the payload does not hold whole keeps its cleared value (flag False,
// value 0): a shorter reading would be a wrong value, such as a position of 0, 0. For the MMSI
// that means no target: a cut one would name another station.
void Store(const TBits& bits, const FieldDescriptor& f, TTarget& t) {
  if (f.field == Field::VesselName) {
    t.VesselName = WholeCharacters(bits, f);
    return;
  }
  if (f.field == Field::Destination) {
    t.Destination = WholeCharacters(bits, f);
    return;
  }
  if (!Holds(bits, f.start, f.bits)) return;
  const auto unsignedValue = [&] { return BitToInt(bits, f.start, f.bits); };
  const auto signedValue = [&] { return BitToSInt(bits, f.start, f.bits); };
  switch (f.field) {
    case Field::Mmsi: t.mmsi = unsignedValue(); break;
    case Field::NavStatus: t.NavStatus = static_cast<TNavStatus>(unsignedValue()); break;
    case Field::ImoNumber: t.IMONumber = unsignedValue(); break;
    case Field::RateOfTurn: {
      // Signed; -128 is "no turn information". The square law is the standard's
      // ROT_AIS = 4.733 * sqrt(ROT_sensor).
      const int32_t n = signedValue();
      t.rotavail = n != -128;
      if (t.rotavail) {
        const double root = n / 4.733;
        t.RoT = root * std::fabs(root);
      }
      break;
    }
    case Field::Speed: {  // 1/10 knot; 1023 is not available
      const int32_t n = unsignedValue();
      t.speedavail = n < 1023;
      if (t.speedavail) t.speed = n / 10.0;
      break;
    }
    case Field::Course: {  // 1/10 degree; 3600 is not available
      const int32_t n = unsignedValue();
      t.courseavail = n < 3600;
      if (t.courseavail) t.course = n / 10.0;
      break;
    }
    case Field::Heading: {  // whole degrees; 511 is not available
      const int32_t n = unsignedValue();
      t.headingavail = n <= 360;
      if (t.headingavail) t.heading = n;
      break;
    }
    case Field::Longitude: {  // 1/10000 minute; 181 degrees is not available
      const double degrees = signedValue() / 600000.0;
      t.longavail = std::fabs(degrees) < 181.0;
      if (t.longavail) t.long_ = degrees;
      break;
    }
    case Field::Latitude: {  // 1/10000 minute; 91 degrees is not available
      const double degrees = signedValue() / 600000.0;
      t.latavail = std::fabs(degrees) < 91.0;
      if (t.latavail) t.lat = degrees;
      break;
    }
    case Field::VesselName:
    case Field::Destination: break;
  }
}

void DecodeMessage(const TBits& bits, TTarget& aTarget) {
  for (const FieldDescriptor& f : LayoutOf(BitToInt(bits, 1, 6), bits)) Store(bits, f, aTarget);
}

TTarget Decode(std::string_view aCommand) {
  // The cleared target of TTargetHelper::Clear, with one clock reading for the whole call: it is
  // both the time of clearing and the time of decoding.
  TTarget result;
  result.dattim = Clock::Now();
  if (aCommand.find("AI") == std::string_view::npos) return result;

  TNMEAFieldViews rec{};
  SplitFragment(aCommand, rec);
  std::string joined;
  if (!ReadyToProcess(rec) && !NMEABuffer.empty()) {
    TNMEAFieldViews pending{};
    SplitFragment(NMEABuffer, pending);
    // Two fragments of one message share the sentence identifier, the sequential message
    // identifier and the fragment count; fragments of two messages must not be glued together.
    if (rec[0] == pending[0] && rec[3] == pending[3] && FragmentNumber(rec[1]) == 2 &&
        FragmentNumber(pending[1]) == 2) {
      const auto mine = FragmentNumber(rec[2]);
      const auto theirs = FragmentNumber(pending[2]);
      const bool first = mine == 1 && theirs == 2;
      const bool second = mine == 2 && theirs == 1;
      if (first || second) {
        const std::string_view head = first ? rec[5] : pending[5];
        const std::string_view tail = first ? pending[5] : rec[5];
        joined.reserve(head.size() + tail.size());
        joined.append(head).append(tail);
        rec[5] = joined;
        rec[1] = "1";
        NMEABuffer.clear();
      }
    }
  }

  if (ReadyToProcess(rec)) {
    DecodeMessage(StrToBit(rec[5]), result);
  } else {
    NMEABuffer.assign(aCommand);
  }
  return result;
}

bool InsideBuffer(std::string_view aText) {
  const std::less<const char*> before;
  const char* begin = NMEABuffer.data();
  return !aText.empty() && !before(aText.data(), begin) &&
         before(aText.data(), begin + NMEABuffer.size());
}

}  // namespace

namespace TTargetHelper {
void Clear(TTarget& aTarget) {
  aTarget = TTarget{};
  aTarget.dattim = Clock::Now();
}
}  // namespace TTargetHelper

TTarget ProcessAISCommand(std::string_view aCommand) noexcept {
  try {
    // The buffer is rewritten below, so a sentence read from it is copied first.
    if (InsideBuffer(aCommand)) return Decode(std::string(aCommand));
    return Decode(aCommand);
  } catch (...) {
    // Only a failed allocation or a throwing clock source gets here: this sentence is lost.
    TTarget cleared;
    try {
      cleared.dattim = Clock::Now();
    } catch (...) {
    }
    return cleared;
  }
}
