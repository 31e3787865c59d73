// Recognition and field conversion throughput, in sentences per second on one core.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "decoding/nmea_fields.h"
#include "decoding/nmea_vocabulary.h"

namespace {

constexpr std::string_view kGGA =
    "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
constexpr std::string_view kRMC =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr std::string_view kVDM = "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C";
// No known formatter, so recognition falls back to searching the whole line.
constexpr std::string_view kProprietary = "$PGRMZ,246,f,3*1B";

// The fields as the receiver link hands them over: split at every comma, trimmed of 0..32.
struct TFields {
  std::array<std::string_view, 24> field{};
  std::size_t count = 0;
};

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// Commas are collected without a branch per character: a branch per field boundary would be
// mispredicted on every field and cost more than all the converters together.
void Split(std::string_view line, TFields& f) {
  std::array<std::size_t, 25> cut{};  // comma positions; extra fields share the last slot
  std::size_t commas = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    cut[commas] = i;
    commas += line[i] == ',' && commas + 1 < cut.size();
  }
  cut[commas] = line.size();
  f.count = commas + 1 < f.field.size() ? commas + 1 : f.field.size();
  std::size_t start = 0;
  for (std::size_t k = 0; k < f.count; ++k) {
    f.field[k] = Trim(line.substr(start, cut[k] - start));
    start = cut[k] + 1;
  }
}

void BM_Recognise(benchmark::State& state, std::string_view line) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(TNMEACommandHelper::IsValid(NMEACommand, line));
    benchmark::DoNotOptimize(TNMEACommandHelper::StringToCommand(line));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(line.substr(0, line.find(','))));
}

void BM_GgaLine(benchmark::State& state) {
  std::string_view line = kGGA;
  TFields f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    const bool valid = TNMEACommandHelper::IsValid(NMEACommand, line);
    const TNMEACommand kind = TNMEACommandHelper::StringToCommand(line);
    Split(line, f);
    benchmark::DoNotOptimize(valid);
    benchmark::DoNotOptimize(kind);
    benchmark::DoNotOptimize(NMEAToDateTime2(f.field[1]));
    benchmark::DoNotOptimize(NMEAToLatitude(f.field[2], f.field[3]));
    benchmark::DoNotOptimize(NMEAToLongitude(f.field[4], f.field[5]));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("GGA: recognise, split, time, lat, lon");
}

void BM_RmcLine(benchmark::State& state) {
  std::string_view line = kRMC;
  TFields f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    const bool valid = TNMEACommandHelper::IsValid(NMEACommand, line);
    const TNMEACommand kind = TNMEACommandHelper::StringToCommand(line);
    Split(line, f);
    benchmark::DoNotOptimize(valid);
    benchmark::DoNotOptimize(kind);
    benchmark::DoNotOptimize(NMEAToDateTime(f.field[9], f.field[1]));
    benchmark::DoNotOptimize(NMEAToLatitude(f.field[3], f.field[4]));
    benchmark::DoNotOptimize(NMEAToLongitude(f.field[5], f.field[6]));
    benchmark::DoNotOptimize(NMEAToSoG(f.field[7]));
    benchmark::DoNotOptimize(NMEAToCourse(f.field[8]));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("RMC: recognise, split, date+time, lat, lon, speed, course");
}

}  // namespace

BENCHMARK_CAPTURE(BM_Recognise, GGA, kGGA);
BENCHMARK_CAPTURE(BM_Recognise, RMC, kRMC);
BENCHMARK_CAPTURE(BM_Recognise, VDM, kVDM);
BENCHMARK_CAPTURE(BM_Recognise, Proprietary, kProprietary);
BENCHMARK(BM_GgaLine);
BENCHMARK(BM_RmcLine);
