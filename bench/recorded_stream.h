#pragma once
// Recorded-looking receiver traffic for the benchmarks: a GPS track of GGA, RMC and HDT
// sentences a second apart, sailing north-east, with AIS reports of types 1, 5 (two fragments),
// 18 and 24 from gpsd's sample set between them.

#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::string> RecordedStream(int aSeconds) {
  static const std::vector<std::string> ais = {
      "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A",
      "!AIVDM,1,1,,A,16SteH0P00Jt63hHaa6SagvJ087r,0*42",
      "!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E",
      "!AIVDM,2,2,3,B,1@0000000000000,2*55",
      "!AIVDM,1,1,,A,B52K>;h00Fc>jpUlNV@ikwpUoP06,0*4C",
      "!AIVDM,1,1,,B,B5O6hr00<veEKmUaMFdEow`UWP06,0*4F",
      "!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D",
      "!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40",
  };
  std::vector<std::string> stream;
  char line[128];
  for (int i = 0; i < aSeconds; ++i) {
    const int s = i % 60;
    const double minutes = 7.038 + 0.01 * i;
    std::snprintf(line, sizeof line,
                  "$GPGGA,1235%02d.00,48%07.4f,N,011%07.4f,E,1,08,0.9,545.4,M,46.9,M,,*47", s,
                  minutes, 31.0 + 0.01 * i);
    stream.push_back(line);
    std::snprintf(line, sizeof line,
                  "$GPRMC,1235%02d,A,48%07.4f,N,011%07.4f,E,%05.1f,%05.1f,170524,003.1,W*6A", s,
                  minutes, 31.0 + 0.01 * i, 5.0 + 0.1 * (i % 5), 40.0 + i);
    stream.push_back(line);
    std::snprintf(line, sizeof line, "$HEHDT,%.2f,T*03", 41.0 + 0.5 * i);
    stream.push_back(line);
    stream.push_back(ais[i % ais.size()]);
  }
  return stream;
}
