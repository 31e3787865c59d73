#include "nmea_vocabulary.h"

#include <array>
#include <cstddef>

namespace {

// clang-format off
constexpr std::array<std::string_view, 12> kTalkerTexts = {
    "unknown", "$GP", "$GL", "$BD", "$GB", "$GN", "$GA", "$QZ", "$GQ", "$IR", "$GI", "!AI",
};

constexpr std::array<std::string_view, 30> kCommandTexts = {
    "unsupported",
    "AAM", "ALM", "APB", "POD", "BWC", "GGA", "GLL", "GRS", "GSA", "GST",
    "GSV", "HDT", "MSK", "MSS", "R00", "RMA", "RMB", "RMC", "RTE", "TRF",
    "STN", "VBW", "VTG", "WPL", "XTE", "ZDA", "TXT", "VDM", "VDO",
};
// clang-format on

static_assert(kTalkerTexts.size() == aisReceiver + 1);
static_assert(kCommandTexts.size() == nmeaVDO + 1);

constexpr std::string_view kUnsupportedText = kCommandTexts[nmeaUnsupported];
constexpr std::string_view kUnknownText = kTalkerTexts[satUnknown];

constexpr uint32_t Pack3(unsigned char a, unsigned char b, unsigned char c) {
  return uint32_t{a} << 16 | uint32_t{b} << 8 | c;
}

constexpr uint32_t Pack3(std::string_view s, std::size_t at) {
  return Pack3(static_cast<unsigned char>(s[at]), static_cast<unsigned char>(s[at + 1]),
               static_cast<unsigned char>(s[at + 2]));
}

// Three-letter formatter to kind, for every kind that has one. Recognition looks up every
// three-byte window of a line, so this is a small open-addressed table built at compile time
// instead of 29 substring searches per line.
class TFormatterTable {
 public:
  constexpr TFormatterTable() {
    for (std::size_t k = nmeaUnsupported + 1; k < kCommandTexts.size(); ++k) {
      const uint32_t key = Pack3(kCommandTexts[k], 0);
      std::size_t slot = Slot(key);
      while (m_keys[slot] != 0) slot = (slot + 1) % kSlots;
      m_keys[slot] = key;
      m_kinds[slot] = static_cast<TNMEACommand>(k);
      m_firstByte[key >> 16] = true;
    }
  }

  // nmeaUnsupported when the three bytes at `at` name no kind.
  constexpr TNMEACommand Find(std::string_view s, std::size_t at) const {
    if (!m_firstByte[static_cast<unsigned char>(s[at])]) return nmeaUnsupported;
    const uint32_t key = Pack3(s, at);
    for (std::size_t slot = Slot(key); m_keys[slot] != 0; slot = (slot + 1) % kSlots)
      if (m_keys[slot] == key) return m_kinds[slot];
    return nmeaUnsupported;
  }

 private:
  static constexpr std::size_t kSlots = 64;  // twice the kinds, so probe runs stay short
  static constexpr std::size_t Slot(uint32_t key) { return (key * 2654435761u) >> 26; }

  std::array<uint32_t, kSlots> m_keys{};  // 0 marks an empty slot; no text packs to 0
  std::array<TNMEACommand, kSlots> m_kinds{};
  std::array<bool, 256> m_firstByte{};
};

constexpr TFormatterTable kFormatters;

static_assert(kFormatters.Find("GGA", 0) == nmeaGGA);
static_assert(kFormatters.Find("R00", 0) == nmeaR00);
static_assert(kFormatters.Find("VDO", 0) == nmeaVDO);
static_assert(kFormatters.Find("ROO", 0) == nmeaUnsupported);

// The formatter is the last three characters of the address field, the text before the first
// comma (the whole line when it has none).
TNMEACommand AddressFormatter(std::string_view strNMEA) {
  const std::string_view address = strNMEA.substr(0, strNMEA.find(','));
  if (address.size() < 3) return nmeaUnsupported;
  return kFormatters.Find(address, address.size() - 3);
}

// The kind of the earliest member in enumeration order whose text occurs anywhere in the line;
// nmeaUnsupported when none does (or when "unsupported" itself occurs).
TNMEACommand FirstCommandAnywhere(std::string_view strNMEA) {
  if (strNMEA.find(kUnsupportedText) != std::string_view::npos) return nmeaUnsupported;
  TNMEACommand best = nmeaUnsupported;
  for (std::size_t i = 0; i + 3 <= strNMEA.size(); ++i) {
    const TNMEACommand found = kFormatters.Find(strNMEA, i);
    if (found != nmeaUnsupported && (best == nmeaUnsupported || found < best)) best = found;
  }
  return best;
}

bool AnyCommandAnywhere(std::string_view strNMEA) {
  if (AddressFormatter(strNMEA) != nmeaUnsupported) return true;
  for (std::size_t i = 0; i + 3 <= strNMEA.size(); ++i)
    if (kFormatters.Find(strNMEA, i) != nmeaUnsupported) return true;
  return strNMEA.find(kUnsupportedText) != std::string_view::npos;
}

bool AnyTalkerAnywhere(std::string_view strNMEA) {
  // Every talker text but "unknown" is a start character and two letters.
  for (std::size_t i = 0; i + 3 <= strNMEA.size(); ++i) {
    if (strNMEA[i] != '$' && strNMEA[i] != '!') continue;
    const std::string_view candidate = strNMEA.substr(i, 3);
    for (std::size_t t = satUnknown + 1; t < kTalkerTexts.size(); ++t)
      if (candidate == kTalkerTexts[t]) return true;
  }
  return strNMEA.find(kUnknownText) != std::string_view::npos;
}

}  // namespace

namespace TTalkerIDHelper {

std::string_view ToString(TTalkerID aValue) {
  return aValue < kTalkerTexts.size() ? kTalkerTexts[aValue] : std::string_view{};
}

}  // namespace TTalkerIDHelper

namespace TNMEACommandHelper {

std::string_view ToString(TNMEACommand aValue) {
  return aValue < kCommandTexts.size() ? kCommandTexts[aValue] : std::string_view{};
}

bool IsValid(TNMEACommand /*aSelf*/, std::string_view strNMEA) {
  if (strNMEA.empty()) return false;
  if (strNMEA.front() != '!' && strNMEA.front() != '$') return false;
  return AnyTalkerAnywhere(strNMEA) && AnyCommandAnywhere(strNMEA);
}

TNMEACommand StringToCommand(std::string_view strNMEA) {
  // The address decides first, so a text that happens to stand in a payload or a message
  // ("GGA" in an AIS payload, "VDM" in a VDO) cannot take the sentence over.
  if (const TNMEACommand kind = AddressFormatter(strNMEA); kind != nmeaUnsupported) return kind;
  return FirstCommandAnywhere(strNMEA);
}

}  // namespace TNMEACommandHelper
