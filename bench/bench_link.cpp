// ParseNMEA over a mixed receiver stream, in sentences per second, with every event the link
// fires assigned to a handler that does a little work, and a real message pump behind the VDM
// processor. One publication tick per round of the stream, far more often than the real 1153 ms,
// so the cost of publishing is in the figure too.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "decoding/datetime.h"
#include "link/datamodule_gps.h"
#include "recorded_stream.h"

namespace {

class BenchLink : public TDataModuleGPS {
 public:
  using TDataModuleGPS::ParseNMEA;
};

// Where the handlers leave their work, so it cannot be optimised away.
struct Sink {
  double sum = 0;
  std::size_t chars = 0;
  int events = 0;
};

void Attach(BenchLink& aLink, Sink& aSink) {
  aLink.OnLog = [&](TObject*) { aSink.chars += aLink.LogMsg().size(); };
  aLink.OnAfterProcessed = [&](TObject*, std::string aText) { aSink.chars += aText.size(); };
  aLink.OnNMEAReceived = [&](TObject*, std::string aText) { aSink.chars += aText.size(); };
  aLink.OnGPSChange = [&](TObject*, TDateTime d, double lat, double lng, double s, double c,
                          double h) { aSink.sum += d + lat + lng + s + c + h; };
  aLink.OnPositionChange = [&](TObject*, TDateTime d, double lat, double lng) {
    aSink.sum += d + lat - lng;
  };
  aLink.OnSpeedChange = [&](TObject*, TDateTime, double v) { aSink.sum += v; };
  aLink.OnCourseChange = [&](TObject*, TDateTime, double v) { aSink.sum += v; };
  aLink.OnHeadingChange = [&](TObject*, TDateTime, double v) { aSink.sum += v; };
  aLink.OnTargetReceived = [&](TObject*, const TTarget& t) {
    aSink.sum += t.lat + t.long_ + t.mmsi;
    aSink.chars += t.VesselName.size();
  };
  aLink.OnGPSIndicatorChange = [&](TObject*) { ++aSink.events; };
  aLink.OnAISIndicatorChange = [&](TObject*) { ++aSink.events; };
  aLink.OnGPSStateChange = [&](TObject*, TGPSState) { ++aSink.events; };
}

void BM_ParseNMEA_MixedStream(benchmark::State& state) {
  BenchLink link;
  Sink sink;
  Attach(link, sink);
  const auto stream = RecordedStream(16);
  int rejected = 0;
  for (auto _ : state) {
    for (const auto& sentence : stream) rejected += link.ParseNMEA(sentence) != 0;
    link.Timer.Trigger();
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
  state.counters["rejected/round"] =
      static_cast<double>(rejected) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseNMEA_MixedStream);

// One kind at a time, to see where the time of the mix goes.
void BM_ParseNMEA_Kind(benchmark::State& state) {
  struct Sample {
    const char* label;
    std::vector<std::string> sentences;
  };
  static const Sample samples[] = {
      {"GGA", {"$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"}},
      {"RMC", {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"}},
      {"HDT", {"$HEHDT,274.07,T*03"}},
      {"VDM type 1", {"!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A"}},
      {"VDM type 5, two fragments",
       {"!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E",
        "!AIVDM,2,2,3,B,1@0000000000000,2*55"}},
      {"unsupported GSV", {"$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74"}},
  };
  const Sample& sample = samples[state.range(0)];
  BenchLink link;
  Sink sink;
  Attach(link, sink);
  for (auto _ : state)
    for (const auto& sentence : sample.sentences)
      benchmark::DoNotOptimize(link.ParseNMEA(sentence));
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample.sentences.size()));
  state.SetLabel(sample.label);
}
BENCHMARK(BM_ParseNMEA_Kind)->DenseRange(0, 5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the pump inside the VDM processor is a real one
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
