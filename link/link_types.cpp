/*
 * Turns the link's enumerations into display texts, and port and baud-rate texts back into
 * enumerators. Each ToString indexes a table laid out in enumeration order through Lookup, which
 * falls back to a per-type text for values past the table's end. Static asserts tie the baud-rate,
 * line-error and state tables to their last enumerator, so a table of the wrong length does not
 * compile. The parsers scan an enumerator range and report a match through their Code
 * out-parameter.
 */
#include "link/link_types.h"

#include <array>

namespace {

// A text per member, in the order of the enumeration; a value beyond the table gets aOther.
template <typename E, std::size_t N>
std::string Lookup(const std::array<std::string_view, N>& aTexts, E aValue,
                   std::string_view aOther) {
  // The enums are unsigned bytes, so i cannot be negative. For example, TTCPState 3 gives i = 3,
  // which is not below N = 3, so the result is the fallback "onbekend".
  const auto i = static_cast<std::size_t>(aValue);
  return std::string(i < N ? aTexts[i] : aOther);
}

// Index 0 is spNone, so the text at index n names port COMn.
constexpr std::array<std::string_view, 10> kPortTexts = {"none", "COM1", "COM2", "COM3", "COM4",
                                                         "COM5", "COM6", "COM7", "COM8", "COM9"};

// Both ends read "unknown": index 0 is brDefault and index 27 is brCustom, as the assertion below
// requires.
constexpr std::array<std::string_view, 28> kBaudRateTexts = {
    "unknown", "50",    "75",    "110",   "134",    "150",    "300",    "600",    "1200",  "1800",
    "2000",    "2400",  "3600",  "4800",  "7200",   "9600",   "10400",  "14400",  "15625", "19200",
    "28800",   "38400", "56000", "57600", "115200", "128000", "256000", "unknown"};
static_assert(kBaudRateTexts.size() == brCustom + 1);

constexpr std::array<std::string_view, 6> kParityTexts = {"default", "N",    "O",
                                                          "E",       "Mark", "Space"};
constexpr std::array<std::string_view, 9> kDataBitsTexts = {"default", "4", "5",  "6",  "7",
                                                            "8",       "9", "16", "16x"};
constexpr std::array<std::string_view, 4> kStopBitsTexts = {"default", "1", "1,5", "2"};

constexpr std::array<std::string_view, cLineErrorCount> kLineErrorTexts = {
    "Break detected",    "Device not selected", "Frame error",     "IO error",
    "Mode error",        "Out of paper",        "Overrun",         "Device timeout",
    "Receiver overflow", "Parity error",        "Transmitter full"};
static_assert(kLineErrorTexts.size() == leTxFull + 1);

// No assertion ties this table to TErrorEvent; a value from index 7 on gets the empty fallback.
constexpr std::array<std::string_view, 7> kErrorEventTexts = {
    "General TCP Error",    "Send TCP Error",   "Receive TCP Error", "Connect TCP Error",
    "Disconnect TCP Error", "Accept TCP Error", "Lookup TCP Error"};

constexpr std::array<std::string_view, 6> kGPSStateTexts = {
    "GPS niet verbonden",    "Zoeken naar GPS",          "GPS verbonden",
    "GPS wordt gesimuleerd", "GPS simulatie gepauzeerd", "GPS track afspelen"};
constexpr std::array<std::string_view, 3> kAISStateTexts = {"AIS niet verbonden", "Zoeken naar AIS",
                                                            "AIS verbonden"};
constexpr std::array<std::string_view, 3> kTCPStateTexts = {
    "Netwerk niet verbonden", "Verbinden met netwerk", "Netwerk verbonden"};
static_assert(kGPSStateTexts.size() == gpsTrackProcessing + 1);
static_assert(kAISStateTexts.size() == aisReceiving + 1);
static_assert(kTCPStateTexts.size() == tcpConnected + 1);
constexpr std::string_view kUnknownState = "onbekend";

}  // namespace

TCommPort StrToCommPort(std::string_view S, bool& Code) {
  Code = false;
  // The scan starts at spCOM1, so the text "none" never parses and Code stays false.
  for (int p = spCOM1; p <= spCOM9; ++p) {
    if (S == kPortTexts[p]) {
      Code = true;
      return static_cast<TCommPort>(p);
    }
  }
  return spNone;
}

TCommPort DeviceNameToCommPort(std::string_view S, bool& Code) {
  // Without the prefix, the result is spNone with Code false; otherwise only the remainder after
  // the prefix goes to StrToCommPort, which must match exactly.
  if (!HasDevicePrefix(S)) {
    Code = false;
    return spNone;
  }
  return StrToCommPort(WithoutDevicePrefix(S), Code);
}

TBaudRate StrToBaudRate(std::string_view S, bool& Code) {
  Code = false;
  for (int r = brDefault; r <= brCustom; ++r) {
    const auto rate = static_cast<TBaudRate>(r);
    // BaudRates holds only br4800 and br38400, so only "4800" and "38400" match. For example,
    // "9600" is in the table but gives brDefault with Code false.
    if (BaudRates.Contains(rate) && S == kBaudRateTexts[r]) {
      Code = true;
      return rate;
    }
  }
  return brDefault;
}

std::string TCommPortHelper::ToString(TCommPort aValue) {
  // The fallbacks differ by type: "unknown" for ports and rates, empty for serial settings and
  // errors, and kUnknownState for the three link states.
  return Lookup(kPortTexts, aValue, "unknown");
}
std::string TBaudRateHelper::ToString(TBaudRate aValue) {
  return Lookup(kBaudRateTexts, aValue, "unknown");
}
std::string TParityHelper::ToString(TParity aValue) { return Lookup(kParityTexts, aValue, ""); }
std::string TDatabitsHelper::ToString(TDataBits aValue) {
  return Lookup(kDataBitsTexts, aValue, "");
}
std::string TStopbitsHelper::ToString(TStopBits aValue) {
  return Lookup(kStopBitsTexts, aValue, "");
}
std::string TLineErrorHelper::ToString(TLineError aValue) {
  return Lookup(kLineErrorTexts, aValue, "");
}
std::string TErrorEventHelper::ToString(TErrorEvent aValue) {
  return Lookup(kErrorEventTexts, aValue, "");
}
std::string TGPSStateHelper::ToString(TGPSState aValue) {
  return Lookup(kGPSStateTexts, aValue, kUnknownState);
}
std::string TAISStateHelper::ToString(TAISState aValue) {
  return Lookup(kAISStateTexts, aValue, kUnknownState);
}
std::string TTCPStateHelper::ToString(TTCPState aValue) {
  return Lookup(kTCPStateTexts, aValue, kUnknownState);
}
