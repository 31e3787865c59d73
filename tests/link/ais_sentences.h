#pragma once
// AIS sentences made for a test: a type 1 position report with chosen raw values, wrapped as a
// one-fragment VDM or VDO sentence; plus recorded sentences of the other types.

#include <cstdint>
#include <string>

struct Type1Report {
  uint32_t mmsi = 244123456;
  int32_t lonRaw = static_cast<int32_t>(4.5 * 600000);    // 1/10000 minute; 181 degrees: none
  int32_t latRaw = static_cast<int32_t>(52.25 * 600000);  // 91 degrees: none
  uint32_t sogRaw = 123;                                  // 0.1 kn; 1023: none
  uint32_t cogRaw = 2245;                                 // 0.1 degree; 3600: none
  uint32_t heading = 215;                                 // 511: none
};

inline constexpr int32_t kNoLonRaw = 181 * 600000;
inline constexpr int32_t kNoLatRaw = 91 * 600000;

// A transponder without a fix: no position, speed, course or heading.
inline Type1Report NoFixReport() {
  Type1Report r;
  r.lonRaw = kNoLonRaw;
  r.latRaw = kNoLatRaw;
  r.sogRaw = 1023;
  r.cogRaw = 3600;
  r.heading = 511;
  return r;
}

// "!AIVDM" or "!AIVDO" with one fragment, channel A and a correct checksum.
std::string Type1Sentence(const Type1Report& aReport, const std::string& aKind = "VDM");

// Recorded sentences (gpsd's sample set).
inline const std::string kType5Part1 =
    "!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E";
inline const std::string kType5Part2 = "!AIVDM,2,2,3,B,1@0000000000000,2*55";
inline const std::string kType18 = "!AIVDM,1,1,,B,B52K>;h00Fc>jpUlNV@ikwpUoP06,0*4C";
inline const std::string kType24A = "!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D";
inline const std::string kType24B = "!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40";

// The same sentence as the own vessel's report.
std::string AsVDO(std::string aSentence);
