// AIS decoding throughput in sentences per second, and in whole messages per second (the
// counter messages/s: a message of two fragments is two sentences), one core.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "decoding/ais_decoder.h"
#include "decoding/nmea_vocabulary.h"

namespace {

struct Sample {
  const char* label;
  std::vector<std::string> sentences;  // one message
};

// Made-up reports with real layouts; every one decodes to a target.
const Sample kSamples[] = {
    {"type 1", {"!AIVDM,1,1,,A,13aEOK0u1GPDOi8MdfO:VHMB0000,0*16"}},
    {"type 5, two fragments",
     {"!AIVDM,2,1,3,A,53aEOK02;=`10<48000pTEELF0l45<0000000016?0000000004Sm51DQ0C@,0*3A",
      "!AIVDM,2,2,3,A,00000000000,2*27"}},
    {"type 18", {"!AIVDM,1,1,,B,B3`eE>@0=84s1p7LvUA=;wP00000,0*51"}},
    {"type 24 part A", {"!AIVDM,1,1,,B,H3`eE>A`DDlDEEL000000000000,2*67"}},
};

void BM_ProcessAISCommand(benchmark::State& state) {
  const Sample& sample = kSamples[state.range(0)];
  NMEABuffer = "";
  int64_t decoded = 0;
  for (auto _ : state) {
    for (const std::string& s : sample.sentences) {
      const TTarget t = ProcessAISCommand(s);
      decoded += t.mmsi != -1;
      benchmark::DoNotOptimize(t);
    }
  }
  if (decoded != state.iterations()) state.SkipWithError("the sample did not decode");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample.sentences.size()));
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(sample.label) + ", items: sentences");
}
BENCHMARK(BM_ProcessAISCommand)->DenseRange(0, static_cast<int>(std::size(kSamples)) - 1);

// What the receiver link does per AIS line: recognise the sentence kind, then decode.
void BM_RecognizeAndDecodeType1(benchmark::State& state) {
  const std::string sentence = kSamples[0].sentences[0];
  NMEABuffer = "";
  int64_t decoded = 0;
  for (auto _ : state) {
    const TNMEACommand command = TNMEACommandHelper::StringToCommand(sentence);
    if (command == nmeaVDM || command == nmeaVDO) {
      const TTarget t = ProcessAISCommand(sentence);
      decoded += t.mmsi != -1;
      benchmark::DoNotOptimize(t);
    }
  }
  if (decoded != state.iterations())
    state.SkipWithError("the sentence was not recognised and decoded");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("type 1, sentences/s");
}
BENCHMARK(BM_RecognizeAndDecodeType1);

}  // namespace
