// Feeds arbitrary bytes, line by line, into one receiver link that lives for the whole run, with
// every event handled, and aborts when anything it publishes is out of range.
//
// The first byte of an input steers the link; the rest is the received text:
//   bit 0: AISUseGPS            bit 1: AISUseVDO
//   bit 2: the lines come from the AIS port (else the GPS port)
//   bit 3: a publication tick after every line
//   bit 4: a publication tick inside every message pump (nested in the VDM processor)
//   bit 5: an input starts first (no previous fix)
//   bits 6-7: the GPS state (receiving, playing, processing track points, disconnected)
// Every input ends with a publication tick and an indicator tick.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "decoding/datetime.h"
#include "link/datamodule_gps.h"
#include "link/link_text.h"
#include "platform/application.h"
#include "platform/line_reader.h"
#include "test_clock.h"

namespace {

class FuzzLink : public TDataModuleGPS {
 public:
  using TDataModuleGPS::MarkNoPreviousFix;
  using TDataModuleGPS::ParseNMEA;
};

// The widest positions the sentence forms can carry: two (latitude) or three (longitude) degree
// digits and two minute digits with their fraction; an AIS report stays below 91 and 181.
constexpr double kMaxFixLat = 99 + 100.0 / 60;
constexpr double kMaxFixLng = 999 + 100.0 / 60;
// 0001-01-01 and 9999-12-31, the calendar's ends.
constexpr TDateTime kFirstDay = -693593;
constexpr TDateTime kLastDay = 2958466;

[[noreturn]] void Fail(const char* aWhat, double aValue) {
  std::fprintf(stderr, "published out of range: %s = %.17g\n", aWhat, aValue);
  std::abort();
}

void CheckNumber(const char* aWhat, double aValue) {
  if (!std::isfinite(aValue)) Fail(aWhat, aValue);
}

void CheckWithin(const char* aWhat, double aValue, double aLimit) {
  CheckNumber(aWhat, aValue);
  if (std::fabs(aValue) > aLimit) Fail(aWhat, aValue);
}

void CheckTime(const char* aWhat, TDateTime aValue) {
  CheckNumber(aWhat, aValue);
  if (aValue < kFirstDay || aValue >= kLastDay) Fail(aWhat, aValue);
}

void CheckFix(TDateTime aTime, double aLat, double aLng) {
  CheckTime("fix time", aTime);
  CheckWithin("fix latitude", aLat, kMaxFixLat);
  CheckWithin("fix longitude", aLng, kMaxFixLng);
}

void CheckTarget(const TTarget& t) {
  if (t.mmsi == -1) Fail("target without mmsi", t.mmsi);
  CheckTime("target time", t.dattim);
  if (t.latavail) CheckWithin("target latitude", t.lat, 91);
  if (t.longavail) CheckWithin("target longitude", t.long_, 181);
  if (t.speedavail) CheckNumber("target speed", t.speed);
  if (t.courseavail) CheckWithin("target course", t.course, 360);
  if (t.headingavail) CheckWithin("target heading", t.heading, 360);
  if (t.rotavail) CheckNumber("target rate of turn", t.RoT);
}

struct Fuzzer {
  PinnedClock clock{45000.5};  // 2023-03-15 12:00, so the time converters give the same result
  FuzzLink link;
  bool tickInPump = false;
  std::size_t sink = 0;

  Fuzzer() {
    auto count = [this](TObject*) { ++sink; };
    auto error = [this](TObject*, int aCode, std::string aMsg) { sink += aCode + aMsg.size(); };
    auto text = [this](TObject*, std::string aText) { sink += aText.size(); };
    auto course = [](TObject*, TDateTime aTime, double aValue) {
      CheckTime("course time", aTime);
      CheckNumber("course or heading", aValue);
    };
    link.OnLog = [this](TObject*) { sink += link.LogMsg().size(); };
    link.OnGPSDetect = link.OnGPSDetecting = link.OnNoGPSDetect = count;
    link.OnAISDetect = link.OnAISDetecting = link.OnNoAISDetect = count;
    link.OnTCPConnecting = link.OnTCPConnected = link.OnTCPLookUp = count;
    link.OnTCPDisconnected = count;
    link.OnGPSError = link.OnAISError = link.OnTCPError = error;
    link.OnGPSStateChange = [this](TObject*, TGPSState s) { sink += s; };
    link.OnAISStateChange = [this](TObject*, TAISState s) { sink += s; };
    link.OnTCPStateChange = [this](TObject*, TTCPState s) { sink += s; };
    link.OnNMEAReceived = text;
    link.OnAfterProcessed = text;
    link.OnGPSChange = [](TObject*, TDateTime aTime, double aLat, double aLng, double aSpeed,
                          double aCourse, double aHeading) {
      CheckFix(aTime, aLat, aLng);
      CheckNumber("speed", aSpeed);
      CheckNumber("course", aCourse);
      CheckNumber("heading", aHeading);
    };
    link.OnPositionChange = [](TObject*, TDateTime aTime, double aLat, double aLng) {
      CheckFix(aTime, aLat, aLng);
    };
    link.OnSpeedChange = [](TObject*, TDateTime aTime, double aSpeed) {
      CheckTime("speed time", aTime);
      CheckNumber("speed", aSpeed);
    };
    link.OnCourseChange = course;
    link.OnHeadingChange = course;
    link.OnTargetReceived = [this](TObject*, const TTarget& aTarget) {
      CheckTarget(aTarget);
      sink += aTarget.VesselName.size() + aTarget.CallSign.size() + aTarget.Destination.size();
    };
    link.OnGPSIndicatorChange = link.OnAISIndicatorChange = link.OnTCPIndicatorChange = count;
    link.OnBeforeStartGPS = link.OnBeforeStartAIS = link.OnBeforeStartTCP = count;
    link.OnAfterStopGPS = link.OnAfterStopAIS = link.OnAfterStopTCP = count;
    link.OnCommPortSignal = link.OnAfterPlay = link.OnBeforePlay = count;
    link.OnBeforeTracking = link.OnAfterTracking = link.OnPortLineError = count;
    link.OnDeviceArrival = link.OnDeviceRemoval = count;
    link.SetAISState(aisReceiving);
    Application::SetProcessMessagesHook([this] {
      if (tickInPump) link.Timer.Trigger();
    });
  }

  // What a port's receive handler does with a line it has read: trim it, report it, then, on the
  // AIS port, filter it by the two AIS options, and parse the rest.
  void Receive(std::string_view aRaw, bool aAIS) {
    const std::string line(link_text::Trimmed(aRaw));
    if (line.empty()) return;
    link.OnNMEAReceived(&link, line);
    if (aAIS && !link.AISLineTaken(line)) return;
    link.ParseNMEA(line);
  }

  void Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint8_t control = data[0];
    static constexpr TGPSState kStates[] = {gpsReceiving, gpsPlaying, gpsTrackProcessing,
                                            gpsDisconnected};
    link.SetAISUseGPS(control & 1);
    link.SetAISUseVDO(control & 2);
    const bool ais = control & 4;
    const bool tickPerLine = control & 8;
    tickInPump = control & 16;
    if (control & 32) link.MarkNoPreviousFix();
    link.SetGPSState(kStates[control >> 6]);
    clock.AdvanceMs(1000);

    // Lines as the inputs' own line reader cuts them; a dropped line only has a length.
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    TLineReader reader;
    std::string line;
    uint64_t dropped = 0;
    for (;;) {
      TLineReader::TResult r = reader.Next(text, line, dropped);
      if (r == TLineReader::lrNone) r = reader.End(line, dropped);
      if (r == TLineReader::lrLine) {
        Receive(line, ais);
        if (tickPerLine) link.Timer.Trigger();
      }
      if (text.empty() && !reader.InLine()) break;
    }
    link.Timer.Trigger();
    link.IndicatorTimer.Trigger();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An empty ports folder, so the link lists none of the machine's serial ports.
  static char ports[] = "/tmp/quaybench-fuzz-ports-XXXXXX";
  if (mkdtemp(ports) == nullptr) std::abort();
  std::atexit([] { rmdir(ports); });
  setenv("QUAYBENCH_PORTS_DIR", ports, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* fuzzer = new Fuzzer;  // one link for the whole run, as a receiver would see it
  fuzzer->Run(data, size);
  return 0;
}
