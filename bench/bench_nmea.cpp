// Recognition and field conversion throughput, in sentences per second on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "decoding/nmea_fields.h"
#include "decoding/nmea_vocabulary.h"
#include "link/link_text.h"

namespace {

using link_text::Trimmed;

// Split at commas this line gives 15 fields: field 1 is the time, 2 and 3 the latitude and its
// hemisphere, 4 and 5 the longitude and its hemisphere.
constexpr std::string_view kGGA =
    "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
// Split at commas this gives 12 fields, with the date "230394" in field 9 and the time in field 1.
constexpr std::string_view kRMC =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr std::string_view kVDM = "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C";
// No known formatter, so recognition falls back to searching the whole line.
constexpr std::string_view kProprietary = "$PGRMZ,246,f,3*1B";

// The line is passed through DoNotOptimize every iteration, so the calls on a constant view cannot
// be hoisted out of the loop.
void BM_Recognise(benchmark::State& state, std::string_view line) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(TNMEACommandHelper::IsValid(NMEACommand, line));
    benchmark::DoNotOptimize(TNMEACommandHelper::StringToCommand(line));
  }
  state.SetItemsProcessed(state.iterations());
  // The label is the text before the first comma, such as "$GPGGA" or "$PGRMZ".
  state.SetLabel(std::string(line.substr(0, line.find(','))));
}

// A whole line as ParseNMEA takes it: the kind recognised, the fields split, the field count
// checked, and the fields the processor uses trimmed and converted.
void BM_GgaLine(benchmark::State& state) {
  // A non-const local, made opaque in each iteration by the DoNotOptimize below.
  std::string_view line = kGGA;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    const TNMEACommand kind = TNMEACommandHelper::StringToCommand(line);
    const TNMEAFields f = SplitFields(line);
    benchmark::DoNotOptimize(kind);
    // Only the result of the comparison is kept; a count other than 15 does not stop or flag the
    // run.
    benchmark::DoNotOptimize(f.size() == 15);
    benchmark::DoNotOptimize(NMEAToDateTime2(Trimmed(f[1])));
    benchmark::DoNotOptimize(NMEAToLatitude(Trimmed(f[2]), Trimmed(f[3])));
    benchmark::DoNotOptimize(NMEAToLongitude(Trimmed(f[4]), Trimmed(f[5])));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("GGA: recognise, split, trim, time, lat, lon");
}

void BM_RmcLine(benchmark::State& state) {
  std::string_view line = kRMC;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    const TNMEACommand kind = TNMEACommandHelper::StringToCommand(line);
    const TNMEAFields f = SplitFields(line);
    benchmark::DoNotOptimize(kind);
    // Both 12 and 13 fields are accepted here; kRMC has 12.
    benchmark::DoNotOptimize(f.size() == 12 || f.size() == 13);
    // The date comes first and the time second, unlike GGA, which converts the time alone.
    benchmark::DoNotOptimize(NMEAToDateTime(Trimmed(f[9]), Trimmed(f[1])));
    benchmark::DoNotOptimize(NMEAToLatitude(Trimmed(f[3]), Trimmed(f[4])));
    benchmark::DoNotOptimize(NMEAToLongitude(Trimmed(f[5]), Trimmed(f[6])));
    benchmark::DoNotOptimize(NMEAToSoG(Trimmed(f[7])));
    benchmark::DoNotOptimize(NMEAToCourse(Trimmed(f[8])));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("RMC: recognise, split, trim, date+time, lat, lon, speed, course");
}

}  // namespace

// Each capture registers one case with its line bound in, named like BM_Recognise/GGA.
BENCHMARK_CAPTURE(BM_Recognise, GGA, kGGA);
BENCHMARK_CAPTURE(BM_Recognise, RMC, kRMC);
BENCHMARK_CAPTURE(BM_Recognise, VDM, kVDM);
BENCHMARK_CAPTURE(BM_Recognise, Proprietary, kProprietary);
BENCHMARK(BM_GgaLine);
BENCHMARK(BM_RmcLine);
