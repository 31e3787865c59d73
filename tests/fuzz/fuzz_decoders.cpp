// Feeds arbitrary bytes, line by line, through every decoder the receiver link calls.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decoding/ais_decoder.h"
#include "decoding/ais_payload.h"
#include "decoding/navmath.h"
#include "decoding/nmea_fields.h"
#include "decoding/nmea_vocabulary.h"

namespace {

// Splits at every comma into views of line, so the fields live only as long as the input buffer; a
// count of npos on the last field takes the rest of the line.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Past the last field an empty view is returned, so short lines still reach every converter.
std::string_view field(const std::vector<std::string_view>& f, size_t i) {
  return i < f.size() ? f[i] : std::string_view{};
}

void decodeLine(std::string_view line) {
  // volatile keeps the summed results observable, so the calls cannot be dropped as unused.
  volatile double sink = 0;
  (void)TNMEACommandHelper::IsValid(NMEACommand, line);
  (void)TNMEACommandHelper::StringToCommand(line);
  const auto f = splitFields(line);
  const double lat = NMEAToLatitude(field(f, 1), field(f, 2));
  const double lng = NMEAToLongitude(field(f, 3), field(f, 4));
  const double lat2 = NMEAToLatitude(field(f, 5), field(f, 6));
  const double lng2 = NMEAToLongitude(field(f, 7), field(f, 8));
  // Field positions are fixed rather than chosen by sentence kind, so each converter also sees
  // text laid out for the others.
  const TDateTime t1 = NMEAToDateTime(field(f, 9), field(f, 1));
  const TDateTime t2 = NMEAToDateTime2(field(f, 1));
  const double speed = NMEAToSoG(field(f, 7));
  const double course = NMEAToCourse(field(f, 8));
  sink = sink + t1 + t2 + speed + course;
  sink = sink + CalcSpeed(t1, lat, lng, t2, lat2, lng2) + CalcCourse(lat, lng, lat2, lng2);
  // Speed and course are passed again as a previous position, which pushes arbitrary numbers
  // through the navmath helpers.
  sink = sink + CalcSpeed(t1, lat, lng, t2, speed, course) + CalcCourse(lat, lng, speed, course);
  sink = sink + GROOTCIRKELVERHEID(speed, course, lat, lng);
  const TTarget target = ProcessAISCommand(line);
  sink = sink + target.lat + target.long_ + static_cast<double>(target.VesselName.size());
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  // The <= lets an empty input, or one ending in a line break, still feed one final empty line;
  // end + 1 past the size ends the loop.
  while (start <= input.size()) {
    size_t end = input.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = input.size();
    decodeLine(input.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
