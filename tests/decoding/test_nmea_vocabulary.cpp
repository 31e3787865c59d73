#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "decoding/nmea_vocabulary.h"

using namespace std::string_view_literals;

namespace {

constexpr std::string_view kGGA =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
constexpr std::string_view kRMC =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr std::string_view kVDM = "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C";

}  // namespace

TEST(NmeaVocabulary, TextsFollowTheTables) {
  EXPECT_EQ(TTalkerIDHelper::ToString(satUnknown), "unknown");
  EXPECT_EQ(TTalkerIDHelper::ToString(satGps), "$GP");
  EXPECT_EQ(TTalkerIDHelper::ToString(satIrnssGI), "$GI");
  EXPECT_EQ(TTalkerIDHelper::ToString(aisReceiver), "!AI");
  EXPECT_EQ(TNMEACommandHelper::ToString(nmeaUnsupported), "unsupported");
  EXPECT_EQ(TNMEACommandHelper::ToString(nmeaR00), "R00");  // zeros, not the letter O
  EXPECT_EQ(TNMEACommandHelper::ToString(nmeaVDO), "VDO");
  EXPECT_TRUE(NMEACommands.Contains(nmeaTXT));
  EXPECT_FALSE(NMEACommands.Contains(nmeaVTG));
}

// Every kind must be found from its own address, whatever the payload holds.
TEST(NmeaVocabulary, EveryKindIsRecognisedByItsAddress) {
  for (int k = nmeaAAM; k <= nmeaVDO; ++k) {
    const auto kind = static_cast<TNMEACommand>(k);
    const std::string line =
        "$GP" + std::string(TNMEACommandHelper::ToString(kind)) + ",AAM GGA unsupported*00";
    SCOPED_TRACE(line);
    EXPECT_EQ(TNMEACommandHelper::StringToCommand(line), kind);
    EXPECT_TRUE(TNMEACommandHelper::IsValid(NMEACommand, line));
  }
}

TEST(NmeaVocabulary, IsValidNeedsStartTalkerAndCommandAnywhere) {
  struct Row {
    std::string_view line;
    bool valid;
  } rows[] = {
      {"", false},
      {"$", false},
      {kGGA, true},
      {kGGA.substr(1), false},  // no start character
      {" $GPGGA,123519", false},
      {"$GNRMC,123519,A", true},
      {"$IIHDT,274.07,T*03", false},  // talker not in the table
      {"$HEHDT,274.07,T*03", false},
      {kVDM, true},
      {"!ABVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C", false},
      {"$gpgga,123519", false},
      {"!xx,$GP,VTG", true},  // talker and command may stand anywhere
      {"$PGRMZ,246,f,3*1B", false},
      {"$unknown,ZDA", true},        // "unknown" counts as a talker text
      {"$GPXYZ,unsupported", true},  // so does "unsupported" as a command text
      {"$GPXYZ,123", false},
      {"$GP\0GGA"sv, true},  // a NUL is just another byte
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.line << '"');
    EXPECT_EQ(TNMEACommandHelper::IsValid(NMEACommand, r.line), r.valid);
  }
}

TEST(NmeaVocabulary, StringToCommandReadsTheAddressFirst) {
  struct Row {
    std::string_view line;
    TNMEACommand kind;
  } rows[] = {
      {"", nmeaUnsupported},
      {kGGA, nmeaGGA},
      {kGGA.substr(1), nmeaGGA},
      {kRMC, nmeaRMC},
      {kVDM, nmeaVDM},
      {"$IIHDT,274.07,T*03", nmeaHDT},
      {"$gpgga,123519", nmeaUnsupported},
      // A payload or message holding an earlier kind's text no longer takes the sentence.
      {"!AIVDM,1,1,,A,13GGA0001R00?tO`K>RA1wUbN0TKH,0*5C", nmeaVDM},
      {"!AIVDO,1,1,,A,15VDM00000G?tO`K>RA1wUbN0TKH,0*5C", nmeaVDO},
      {"$GPRMC,123519,A,GGA", nmeaRMC},
      {"$GPTXT,01,01,02,unsupported antenna*11", nmeaTXT},
      // Without a known formatter the first kind in enumeration order anywhere wins.
      {"$PGRMZ,246,f,3*1B", nmeaUnsupported},
      {"$PGRMZ,ZDA,GGA", nmeaGGA},
      {"$PGRMZ,GGA,unsupported", nmeaUnsupported},
      {"$G,VDM,AAM", nmeaAAM},  // address too short for a formatter
      {"xxGSV", nmeaGSV},       // no comma: the whole line is the address
      {"GGA,", nmeaGGA},
      {"$XXGGAQRMC,1", nmeaRMC},  // the formatter is the last three of the address
      {"$GPGGAX,RMC", nmeaGGA},   // "GAX" is none, so the substring rule decides
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.line << '"');
    EXPECT_EQ(TNMEACommandHelper::StringToCommand(r.line), r.kind);
  }
}

TEST(NmeaVocabulary, HostileLinesGiveNeutralResults) {
  const std::string longGarbage(10000, 'x');
  const std::string highBytes(10000, '\xC4');
  std::string longAis = "!AIVDM,1,1,,A," + std::string(10000, 'G') + ",0*00";
  std::string binary;
  for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b));
  const std::string_view lines[] = {
      longGarbage, highBytes, binary, "\0\0\0"sv, "$\xFF\xFE,\x80GG"sv, "$,,,,,", "!", ",",
  };
  for (std::string_view line : lines) {
    SCOPED_TRACE(line.size());
    EXPECT_FALSE(TNMEACommandHelper::IsValid(NMEACommand, line));
    EXPECT_EQ(TNMEACommandHelper::StringToCommand(line), nmeaUnsupported);
  }
  EXPECT_EQ(TNMEACommandHelper::StringToCommand(longAis), nmeaVDM);
  EXPECT_TRUE(TNMEACommandHelper::IsValid(NMEACommand, longAis));
  EXPECT_EQ(TNMEACommandHelper::StringToCommand(longGarbage + "$GPGSA"), nmeaGSA);
}
