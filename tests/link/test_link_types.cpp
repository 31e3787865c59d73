/*
 * Tests the text conversions of the link types: parsing port names, device names and baud rates
 * from strings, and the ToString helpers of the setting, error and state enums. Each parser
 * returns the value and reports success through a bool reference. The tests preset that bool to
 * the opposite of the expected result, so a parser that leaves it unwritten fails. Each helper's
 * fallback for a value cast from outside its enum is also pinned: "unknown", "onbekend" or an
 * empty string.
 */
#include <gtest/gtest.h>

#include "link/link_types.h"

namespace {

// One input text with the port and success flag the parser must give back; every failing case
// expects spNone.
struct PortCase {
  std::string text;
  TCommPort port;
  bool code;
};

// Matching is exact. Lower case, a blank on either side, a leading zero, COM0 and COM10 all fail.
TEST(StrToCommPort, AcceptsOnlyTheExactNamesCOM1ToCOM9) {
  const PortCase cases[] = {
      {"COM1", spCOM1, true},   {"COM9", spCOM9, true},   {"com1", spNone, false},
      {" COM1", spNone, false}, {"COM1 ", spNone, false}, {"COM10", spNone, false},
      {"COM0", spNone, false},  {"COM01", spNone, false}, {"none", spNone, false},
      {"", spNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Start from the opposite flag so the check below passes only if the parser actually writes
    // it.
    bool code = !c.code;
    EXPECT_EQ(StrToCommPort(c.text, code), c.port);
    EXPECT_EQ(code, c.code);
  }
}

TEST(StrToCommPort, GivesEveryPortBackFromItsName) {
  // Round trip over every enum value up to spCOM9. Only ports in CommPorts parse back with
  // success; any other value, spNone among them, gives spNone and false.
  for (int p = spNone; p <= spCOM9; ++p) {
    const auto port = static_cast<TCommPort>(p);
    bool code = false;
    EXPECT_EQ(StrToCommPort(TCommPortHelper::ToString(port), code),
              CommPorts.Contains(port) ? port : spNone);
    EXPECT_EQ(code, CommPorts.Contains(port)) << TCommPortHelper::ToString(port);
  }
  EXPECT_EQ(TCommPortHelper::ToString(spNone), "none");
  EXPECT_EQ(TCommPortHelper::ToString(spCOM7), "COM7");
  // A value cast from beyond the named ports falls back to "unknown".
  EXPECT_EQ(TCommPortHelper::ToString(static_cast<TCommPort>(10)), "unknown");
}

TEST(DeviceNameToCommPort, NeedsTheDevicePrefix) {
  const PortCase cases[] = {
      {"\\\\.\\COM7", spCOM7, true},  {"\\\\.\\COM10", spNone, false},
      {"\\\\.\\com7", spNone, false}, {"COM7", spNone, false},
      {"\\\\.COM7", spNone, false},   {"", spNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool code = !c.code;
    EXPECT_EQ(DeviceNameToCommPort(c.text, code), c.port);
    EXPECT_EQ(code, c.code);
  }
}

// A valid-looking rate the receiver does not use, such as 9600, is rejected like garbage and gives
// brDefault.
TEST(StrToBaudRate, AcceptsOnlyTheReceiversRates) {
  struct {
    std::string text;
    TBaudRate rate;
    bool code;
  } const cases[] = {
      {"4800", br4800, true},      {"38400", br38400, true}, {"9600", brDefault, false},
      {"4800 ", brDefault, false}, {"", brDefault, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool code = !c.code;
    EXPECT_EQ(StrToBaudRate(c.text, code), c.rate);
    EXPECT_EQ(code, c.code);
  }
}

// Rates print as plain digits, br134_5 truncated to "134". The stop bits text uses a comma ("1,5")
// whatever the locale. brDefault and brCustom have no number and print "unknown".
TEST(SettingTexts, UseTheComponentsWordsAndNoLocale) {
  EXPECT_EQ(TBaudRateHelper::ToString(br134_5), "134");
  EXPECT_EQ(TBaudRateHelper::ToString(br4800), "4800");
  EXPECT_EQ(TBaudRateHelper::ToString(br256000), "256000");
  EXPECT_EQ(TBaudRateHelper::ToString(brDefault), "unknown");
  EXPECT_EQ(TBaudRateHelper::ToString(brCustom), "unknown");
  EXPECT_EQ(TBaudRateHelper::ToString(static_cast<TBaudRate>(28)), "unknown");

  EXPECT_EQ(TParityHelper::ToString(paNone), "N");
  EXPECT_EQ(TParityHelper::ToString(paSpace), "Space");
  EXPECT_EQ(TDatabitsHelper::ToString(db8), "8");
  EXPECT_EQ(TDatabitsHelper::ToString(db16x), "16x");
  EXPECT_EQ(TStopbitsHelper::ToString(sb1_5), "1,5");
  EXPECT_EQ(TStopbitsHelper::ToString(sbDefault), "default");
  // No fallback text for these.
  EXPECT_EQ(TParityHelper::ToString(static_cast<TParity>(6)), "");
  EXPECT_EQ(TDatabitsHelper::ToString(static_cast<TDataBits>(9)), "");
  EXPECT_EQ(TStopbitsHelper::ToString(static_cast<TStopBits>(4)), "");
}

// Each named error kind has its own text; a value cast past the last kind gives an empty string.
TEST(ErrorTexts, NameEachKindAndNothingBeyond) {
  EXPECT_EQ(TLineErrorHelper::ToString(leBreak), "Break detected");
  EXPECT_EQ(TLineErrorHelper::ToString(leRxOverflow), "Receiver overflow");
  EXPECT_EQ(TLineErrorHelper::ToString(leTxFull), "Transmitter full");
  EXPECT_EQ(TLineErrorHelper::ToString(static_cast<TLineError>(11)), "");
  EXPECT_EQ(TErrorEventHelper::ToString(eeGeneral), "General TCP Error");
  EXPECT_EQ(TErrorEventHelper::ToString(eeLookup), "Lookup TCP Error");
  EXPECT_EQ(TErrorEventHelper::ToString(static_cast<TErrorEvent>(7)), "");
}

// The user reads these; every one is checked letter for letter.
TEST(StateTexts, AreTheDutchUserTexts) {
  // Each table ends with a value cast past the last named state, which must give "onbekend".
  const std::pair<TGPSState, const char*> gps[] = {
      {gpsDisconnected, "GPS niet verbonden"}, {gpsSearching, "Zoeken naar GPS"},
      {gpsReceiving, "GPS verbonden"},         {gpsPlaying, "GPS wordt gesimuleerd"},
      {gpsPause, "GPS simulatie gepauzeerd"},  {gpsTrackProcessing, "GPS track afspelen"},
      {static_cast<TGPSState>(6), "onbekend"},
  };
  for (const auto& [state, text] : gps) EXPECT_EQ(TGPSStateHelper::ToString(state), text);

  const std::pair<TAISState, const char*> ais[] = {
      {aisDisconnected, "AIS niet verbonden"},
      {aisSearching, "Zoeken naar AIS"},
      {aisReceiving, "AIS verbonden"},
      {static_cast<TAISState>(3), "onbekend"},
  };
  for (const auto& [state, text] : ais) EXPECT_EQ(TAISStateHelper::ToString(state), text);

  const std::pair<TTCPState, const char*> tcp[] = {
      {tcpDisconnected, "Netwerk niet verbonden"},
      {tcpConnecting, "Verbinden met netwerk"},
      {tcpConnected, "Netwerk verbonden"},
      {static_cast<TTCPState>(3), "onbekend"},
  };
  for (const auto& [state, text] : tcp) EXPECT_EQ(TTCPStateHelper::ToString(state), text);
}

}  // namespace
