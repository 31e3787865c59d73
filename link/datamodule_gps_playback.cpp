// Inputs the host feeds: playback of a recorded file, track points and positions.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>

#include "link/datamodule_gps.h"
#include "link/link_text.h"

namespace {

// What one turn of a playback read may take before the window gets its turn again: Play itself,
// and every tick, return within a few milliseconds whatever the file holds. The file reader looks
// at the time before every block, also inside one long line; the byte budget only caps what a
// fast disk gives in that time.
constexpr std::size_t kTurnBytes = 4 * 1024 * 1024;
constexpr int kTurnLines = 256;  // warm-up lines parsed (and logged) in one turn
constexpr auto kTurnTime = std::chrono::milliseconds(20);
constexpr const char* kLineDropped = "Line of %d bytes dropped in playback";

constexpr const char* kMadeGGA =
    "$GPGGA, %s, %s, %s, %s, %s, 1, 05, 2.87, 160.00, M, -21.3213, M, ,*73";

// The whole degrees are an integer of 32 bits in the sentence; a NaN or an infinity has none.
bool Writable(double aDegrees) {
  return std::isfinite(aDegrees) && std::trunc(std::fabs(aDegrees)) <= double(INT_MAX);
}

// Degrees and minutes of a magnitude, "ddmm.mmmm" with at least aDegreeDigits degree digits. The
// minutes are rounded in whole ten-thousandths, so 59.99999 minutes carry to the next degree
// instead of reading "60.0000".
std::string DegreesMinutes(double aDegrees, int aDegreeDigits) {
  constexpr long long kPerDegree = 60LL * 10000;
  const double magnitude = std::fabs(aDegrees);
  long long degrees = static_cast<long long>(std::trunc(magnitude));
  long long tenThousandths = std::llround((magnitude - static_cast<double>(degrees)) * kPerDegree);
  if (tenThousandths >= kPerDegree) {
    ++degrees;
    tenThousandths -= kPerDegree;
  }
  char piece[48];
  std::snprintf(piece, sizeof piece, "%0*lld%02lld.%04lld", aDegreeDigits, degrees,
                tenThousandths / 10000, tenThousandths % 10000);
  return piece;
}

// "hhnnss.cc" of one reading of the clock, the hundredths cut, not rounded.
std::string TimePiece(TDateTime aNow) {
  const TDateParts t = DecodeDateTime(aNow);
  char piece[32];
  std::snprintf(piece, sizeof piece, "%02d%02d%02d.%02d", t.hour, t.minute, t.second,
                t.millisecond / 10);
  return piece;
}

}  // namespace

// --- playback --------------------------------------------------------------------------------

unsigned TDataModuleGPS::GetPlaySpeed() const { return timerSimulate.Interval(); }

// A running playback goes on at the new pace, a whole new interval from now; a stopped one stays
// stopped.
void TDataModuleGPS::SetPlaySpeed(unsigned Value) {
  const bool wasEnabled = timerSimulate.Enabled();
  timerSimulate.SetEnabled(false);
  timerSimulate.SetInterval(Value);
  timerSimulate.SetEnabled(wasEnabled);
}

TDataModuleGPS::TPlayLine TDataModuleGPS::NextPlayLine(std::string& aLine, std::size_t& aBudget,
                                                       TPlayFile::TClock::time_point aUntil) {
  for (;;) {
    if (aBudget == 0) return plPending;
    const uint64_t before = fPlayFile.Position();
    std::string raw;
    uint64_t dropped = 0;
    const TPlayFile::TRead read = fPlayFile.ReadLine(raw, dropped, aBudget, aUntil);
    const uint64_t taken = fPlayFile.Position() - before;
    aBudget -= static_cast<std::size_t>(std::min<uint64_t>(taken, aBudget));
    switch (read) {
      case TPlayFile::rdLine: aLine.assign(link_text::Trimmed(raw)); return plLine;
      case TPlayFile::rdTooLong:
        Log(link_text::Fmt(kLineDropped, {std::to_string(dropped)}));
        break;
      case TPlayFile::rdEnd: return plEnd;
      case TPlayFile::rdPending: return plPending;
    }
  }
}

void TDataModuleGPS::Play(const std::string& aFilename, int aFrequency, int aSkipCount) {
  if (!TPlayFile::IsPlayable(aFilename)) {
    Log("File does not exist: " + aFilename);
    return;
  }
  TakeOverGPSSearch();
  StopGPS();
  timerPlayRead.SetEnabled(false);
  fPlayRead = prNone;
  fPlayFile.Close();
  fPlayFilename = aFilename;
  fPlayFile.Open(aFilename);
  ForgetFixByRMC();  // an RMC among the warm-up lines marks the fix again
  SetGPSState(gpsReceiving);

  fPlayRead = prWarmUp;
  fPlayReadFile = fPlayFile.Opened();
  fPlayFrequency = aFrequency;
  fPlaySkipCount = aSkipCount;
  if (!WarmUpTurn()) timerPlayRead.SetEnabled(true);
}

// Warm-up: up to the first line that processes, a bounded part in each turn. Only a line that
// sets the fix time gives the shift; any other leaves the fix time of whatever came before, which
// says nothing about the recording.
bool TDataModuleGPS::WarmUpTurn() {
  const unsigned playback = fPlayReadFile;
  const auto until = fPlayFile.Now() + kTurnTime;
  std::size_t budget = kTurnBytes;
  try {
    std::string line;
    for (int lines = 0;; ++lines) {
      if (lines == kTurnLines || fPlayFile.Now() >= until) return false;
      switch (NextPlayLine(line, budget, until)) {
        case plPending: return false;
        case plEnd: EndWarmUp(false); return true;
        case plLine: break;
      }
      const int R = ParseNMEA(line);
      // An AIS line pumps messages: a Play, a stop or a GPS port from in there has taken the GPS
      // side over.
      if (fPlayFile.Opened() != playback || fPlayRead != prWarmUp || fGPSState != gpsReceiving)
        return true;
      if (R == 0) {
        const TNMEACommand kind = Command(line);
        EndWarmUp(kind == nmeaGGA || kind == nmeaRMC);
        return true;
      }
    }
  } catch (const EInOutError&) {
    fPlayRead = prNone;
    fPlayFile.Close();
    SetGPSState(gpsDisconnected);
    throw;
  }
}

void TDataModuleGPS::EndWarmUp(bool aTimed) {
  fPlayRead = prNone;
  fPlayTimeDiff = aTimed ? Clock::Now() - fNMEADateTime : 0.0;
  SetGPSState(gpsPlaying);
  fSkipCount = fPlaySkipCount;
  MarkNoPreviousFix();
  Fire(OnBeforePlay, this);
  Fire(OnBeforeStartGPS, this);
  // A negative pace is no pace: like 0, the timer never ticks.
  timerSimulate.SetEnabled(false);
  timerSimulate.SetInterval(static_cast<unsigned>(std::max(fPlayFrequency, 0)));
  timerSimulate.SetEnabled(true);
  Timer.SetEnabled(true);
}

bool TDataModuleGPS::PlayReadIsOurs() const {
  return fPlayRead != prNone && fPlayFile.IsOpen() && fPlayFile.Opened() == fPlayReadFile;
}

void TDataModuleGPS::PlayPause() { SetGPSState(gpsPause); }

// A start or a tick that the pause held goes on where it was; a start goes on as it began, in
// gpsReceiving, so that its line is parsed unshifted and the playback is announced at its end.
void TDataModuleGPS::PlayResume() {
  SetGPSState(PlayStarting() ? gpsReceiving : gpsPlaying);
  if (fPlayRead != prNone) timerPlayRead.SetEnabled(true);
}

bool TDataModuleGPS::PlayStarting() const { return PlayReadIsOurs() && fPlayRead == prWarmUp; }

void TDataModuleGPS::EndPlayback() {
  fPlayRead = prNone;
  timerPlayRead.SetEnabled(false);
  fPlayFile.Close();
  timerSimulate.SetEnabled(false);
}

// Publication stops only when nothing else still delivers into the fix. A start still under way
// ends without OnAfterPlay, as it has fired no OnBeforePlay yet. While paused it does nothing.
void TDataModuleGPS::PlayStop() {
  const bool starting = fGPSState == gpsReceiving && PlayStarting();
  if (!starting && fGPSState != gpsPlaying) return;
  EndPlayback();
  SetGPSState(gpsDisconnected);
  if (!AnyInputLive()) Timer.SetEnabled(false);
  if (starting) return;
  Fire(OnAfterPlay, this);
  Fire(OnAfterStopGPS, this);
}

// Skips SkipCount lines and plays the next; the last line the file has is played too. Parsed
// before it is reported. A tick whose lines take longer than a turn goes on in the ticks of
// timerPlayRead; meanwhile the pace's ticks wait. A failed read ends the tick; the next reads on.
void TDataModuleGPS::timerSimulateTimer(TObject*) {
  if (fGPSState != gpsPlaying || !fPlayFile.IsOpen() || fPlayRead != prNone) return;
  ComExceptions::Run([this] {
    fPlayRead = prTick;
    fPlayReadFile = fPlayFile.Opened();
    fTickReads = 0;
    fTickCandidate.clear();
    if (!TickTurn()) timerPlayRead.SetEnabled(true);
  });
}

bool TDataModuleGPS::TickTurn() {
  const long long reads = static_cast<long long>(std::max(fSkipCount, 0)) + 1;
  const auto until = fPlayFile.Now() + kTurnTime;
  std::size_t budget = kTurnBytes;
  std::string line;
  try {
    while (fTickReads < reads) {
      if (fPlayFile.Now() >= until) return false;
      const TPlayLine read = NextPlayLine(line, budget, until);
      if (read == plPending) return false;
      if (read == plEnd) break;
      fTickCandidate.swap(line);
      ++fTickReads;
    }
  } catch (...) {
    fPlayRead = prNone;
    throw;
  }
  fPlayRead = prNone;  // a tick inside the parse below reads on by itself
  if (fTickReads == 0) return true;
  const std::string candidate = std::move(fTickCandidate);
  ParseNMEA(candidate);
  Fire(OnNMEAReceived, this, candidate);
  return true;
}

void TDataModuleGPS::timerPlayReadTimer(TObject*) {
  // The playback the read belongs to must still be there, in the state the read began in.
  const bool ours = PlayReadIsOurs();
  if (ours && fGPSState == gpsPause) {
    timerPlayRead.SetEnabled(false);  // the read keeps its place; PlayResume goes on with it
    return;
  }
  // A start reads in gpsReceiving; a GPS port that starts meanwhile ends it itself.
  const bool current = ours && ((fPlayRead == prWarmUp && fGPSState == gpsReceiving) ||
                                (fPlayRead == prTick && fGPSState == gpsPlaying));
  if (!current) {
    if (ours && fPlayRead == prWarmUp) fPlayFile.Close();
    fPlayRead = prNone;
    timerPlayRead.SetEnabled(false);
    return;
  }
  ComExceptions::Run([this] {
    // A tick or a Play inside the pump of a parsed line may have begun a read of its own: the
    // timer follows whatever read stands once the turn is over.
    try {
      fPlayRead == prWarmUp ? WarmUpTurn() : TickTurn();
    } catch (...) {
      timerPlayRead.SetEnabled(fPlayRead != prNone);
      throw;
    }
    timerPlayRead.SetEnabled(fPlayRead != prNone);
  });
}

// --- track points ----------------------------------------------------------------------------

void TDataModuleGPS::Tracking_Start() {
  Fire(OnBeforeTracking, this);
  Timer.SetEnabled(false);
  Timer.SetInterval(cIntervalTrackPlayback);
  Timer.SetEnabled(true);
  MarkNoPreviousFix();
  ForgetFixByRMC();
  SetGPSState(gpsTrackProcessing);
}

// The state stays: points are still taken, published at the normal pace.
void TDataModuleGPS::Tracking_Stop() {
  Fire(OnAfterTracking, this);
  Timer.SetEnabled(false);
  Timer.SetInterval(cIntervalDefault);
  Timer.SetEnabled(true);
}

void TDataModuleGPS::ProcessPoint(TDateTime aDateTime, double aLat, double aLng, double aCourse,
                                  double aSpeed) {
  if (fGPSState != gpsTrackProcessing) {
    Log("Unable to process trackpoint: not in gpsTrackProcessing state");
    return;
  }
  TFixChanges changed;
  fNMEADateTime = aDateTime;
  fLat = aLat;
  changed.lat = Differs(fLat, fOldLat);
  fLng = aLng;
  changed.lng = Differs(fLng, fOldLng);
  fSpeed = aSpeed;
  changed.speed = Differs(fSpeed, fOldSpeed);
  fCourse = aCourse;
  changed.course = Differs(fCourse, fOldCourse);
  CommitFix(changed);
  Log("Processed trackpoint");
}

// --- positions as sentences ------------------------------------------------------------------

// The time is UTC, as every fix time of the link: the GGA processor joins it to today's UTC date.
void TDataModuleGPS::ProcessAsNMEA(double aLat, double aLng, TNMEACommand aNMEACmd) {
  if (aNMEACmd != nmeaGGA) return;
  if (!Writable(aLat) || !Writable(aLng)) {
    Log("Unable to process position: not a finite position");
    return;
  }
  const std::string sentence = link_text::Fmt(
      kMadeGGA, {TimePiece(Clock::Now()), DegreesMinutes(aLat, 2), aLat < 0 ? "S" : "N",
                 DegreesMinutes(aLng, 3), aLng < 0 ? "W" : "E"});
  ParseNMEA(sentence);
  Fire(OnNMEAReceived, this, sentence);
}

void TDataModuleGPS::ProcessAsNMEA(bool Enable) {
  if (Enable) {
    TakeOverGPSSearch();
    StopGPS();
    ForgetFixByRMC();  // no previous-value marks here: its GGAs derive from the fix before
    gProcessMouseAsNMEA = true;
    Timer.SetEnabled(true);
    SetGPSState(gpsPlaying);
    Fire(OnBeforePlay, this);
  } else {
    gProcessMouseAsNMEA = false;
    SetGPSState(gpsDisconnected);
    if (!AnyInputLive()) Timer.SetEnabled(false);
    Fire(OnAfterPlay, this);
  }
}
