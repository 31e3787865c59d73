// Inputs the host feeds: playback of a recorded file, track points and positions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "link/datamodule_gps.h"
#include "link/link_text.h"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr const char* kMadeGGA =
    "$GPGGA, %s, %s, %s, %s, %s, 1, 05, 2.87, 160.00, M, -21.3213, M, ,*73";

std::string SystemError(const std::string& aWhat, const std::string& aName) {
  return aWhat + " " + aName + ": " + std::strerror(errno);
}

// Only a regular file can be played: a FIFO would block the GUI thread at its opening and a
// device such as /dev/zero never ends.
bool IsPlayableFile(const std::string& aName) {
  struct stat st {};
  return !aName.empty() && ::stat(aName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

using TLogLine = std::function<void(const std::string&)>;

// The next line of the file, trimmed; a line too long to keep is logged and passed over.
bool NextLine(TPlayFile& aFile, std::size_t aMaxLength, std::string& aLine, const TLogLine& aLog) {
  for (;;) {
    std::string raw;
    std::size_t dropped = 0;
    switch (aFile.ReadLine(raw, aMaxLength, dropped)) {
      case TPlayFile::rdLine:
        aLine.assign(link_text::Trimmed(raw));
        return true;
      case TPlayFile::rdTooLong:
        aLog(link_text::Fmt("Line of %d bytes dropped in playback", {std::to_string(dropped)}));
        break;
      case TPlayFile::rdEnd:
        return false;
    }
  }
}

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

// --- the playback file -----------------------------------------------------------------------

TPlayFile::~TPlayFile() { Close(); }

void TPlayFile::Open(const std::string& aName) {
  Close();
  ++fOpened;
  // Not blocking, in case the name became a FIFO since it was looked at; refused below anyway.
  const int fd = ::open(aName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EInOutError(SystemError("Cannot open", aName));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EInOutError("Cannot open " + aName + ": not a regular file");
  }
  fFd = fd;
}

void TPlayFile::Close() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
  fBuffer.clear();
  fBuffer.shrink_to_fit();
  fPos = fEnd = 0;
  fAfterCR = false;
  fPartial.clear();
  fPartialLength = 0;
}

bool TPlayFile::Fill() {
  if (fBuffer.size() < kReadChunk) fBuffer.resize(kReadChunk);
  for (;;) {
    const ssize_t n = ::read(fFd, fBuffer.data(), fBuffer.size());
    if (n >= 0) {
      fPos = 0;
      fEnd = static_cast<std::size_t>(n);
      return n > 0;
    }
    if (errno != EINTR) throw EInOutError(std::string("Read error in playback: ") +
                                          std::strerror(errno));
  }
}

TPlayFile::TRead TPlayFile::ReadLine(std::string& aLine, std::size_t aMaxLength,
                                     std::size_t& aDropped) {
  if (!IsOpen()) return rdEnd;
  auto finish = [&]() -> TRead {
    const std::size_t length = fPartialLength;
    fPartialLength = 0;
    if (length > aMaxLength) {
      fPartial.clear();
      aDropped = length;
      return rdTooLong;
    }
    aLine = std::move(fPartial);
    fPartial.clear();
    return rdLine;
  };
  for (;;) {
    if (fPos == fEnd && !Fill()) {
      // The end of the file ends a last line that has no line end of its own.
      if (fPartialLength > 0) return finish();
      return rdEnd;
    }
    const char c = fBuffer[fPos++];
    if (fAfterCR) {
      fAfterCR = false;
      if (c == '\n') continue;
    }
    if (c == '\r' || c == '\n') {
      fAfterCR = c == '\r';
      return finish();
    }
    if (++fPartialLength <= aMaxLength)
      fPartial.push_back(c);
    else
      fPartial.clear();
  }
}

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

void TDataModuleGPS::Play(const std::string& aFilename, int aFrequency, int aSkipCount) {
  if (!IsPlayableFile(aFilename)) {
    Log("File does not exist: " + aFilename);
    return;
  }
  TakeOverGPSSearch();
  StopGPS();
  fPlayFile.Close();
  fPlayFilename = aFilename;
  fPlayFile.Open(aFilename);
  const unsigned playback = fPlayFile.Opened();
  SetGPSState(gpsReceiving);

  // Warm-up: up to the first line that processes. Only a line that sets the fix time gives the
  // shift; any other leaves the fix time of whatever came before, which says nothing about the
  // recording.
  const TLogLine log = [this](const std::string& aMsg) { Log(aMsg); };
  int R = -1;
  bool timed = false;
  try {
    std::string line;
    while (R != 0 && NextLine(fPlayFile, cMaxLineLength, line, log)) {
      R = ParseNMEA(line);
      // An AIS line pumps messages: a Play or a stop from in there has taken the GPS side over.
      if (fPlayFile.Opened() != playback || fGPSState != gpsReceiving) return;
      if (R == 0) {
        const TNMEACommand kind = Command(line);
        timed = kind == nmeaGGA || kind == nmeaRMC;
      }
    }
  } catch (const EInOutError&) {
    fPlayFile.Close();
    SetGPSState(gpsDisconnected);
    throw;
  }
  fPlayTimeDiff = timed ? Clock::Now() - fNMEADateTime : 0.0;

  SetGPSState(gpsPlaying);
  fSkipCount = aSkipCount;
  MarkNoPreviousFix();
  Fire(OnBeforePlay, this);
  Fire(OnBeforeStartGPS, this);
  // A negative pace is no pace: like 0, the timer never ticks.
  timerSimulate.SetEnabled(false);
  timerSimulate.SetInterval(static_cast<unsigned>(std::max(aFrequency, 0)));
  timerSimulate.SetEnabled(true);
  Timer.SetEnabled(true);
}

void TDataModuleGPS::PlayPause() { SetGPSState(gpsPause); }

void TDataModuleGPS::PlayResume() { SetGPSState(gpsPlaying); }

// Publication stops only when nothing else still delivers into the fix.
void TDataModuleGPS::PlayStop() {
  if (fGPSState != gpsPlaying) return;
  fPlayFile.Close();
  timerSimulate.SetEnabled(false);
  SetGPSState(gpsDisconnected);
  if (!AnyInputLive()) Timer.SetEnabled(false);
  Fire(OnAfterPlay, this);
  Fire(OnAfterStopGPS, this);
}

// Skips SkipCount lines and plays the next; the last line the file has is played too. Parsed
// before it is reported. A failed read ends this tick only; the next one reads on.
void TDataModuleGPS::timerSimulateTimer(TObject*) {
  if (fGPSState != gpsPlaying || !fPlayFile.IsOpen()) return;
  ComExceptions::Run([this] {
    const TLogLine log = [this](const std::string& aMsg) { Log(aMsg); };
    const long long reads = static_cast<long long>(std::max(fSkipCount, 0)) + 1;
    std::string candidate;
    std::string line;
    bool read = false;
    for (long long i = 0; i < reads && NextLine(fPlayFile, cMaxLineLength, line, log); ++i) {
      candidate.swap(line);
      read = true;
    }
    if (!read) return;
    ParseNMEA(candidate);
    Fire(OnNMEAReceived, this, candidate);
  });
}

// --- track points ----------------------------------------------------------------------------

void TDataModuleGPS::Tracking_Start() {
  Fire(OnBeforeTracking, this);
  Timer.SetEnabled(false);
  Timer.SetInterval(cIntervalTrackPlayback);
  Timer.SetEnabled(true);
  MarkNoPreviousFix();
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
  const std::string sentence =
      link_text::Fmt(kMadeGGA, {TimePiece(Clock::Now()), DegreesMinutes(aLat, 2),
                                aLat < 0 ? "S" : "N", DegreesMinutes(aLng, 3),
                                aLng < 0 ? "W" : "E"});
  ParseNMEA(sentence);
  Fire(OnNMEAReceived, this, sentence);
}

void TDataModuleGPS::ProcessAsNMEA(bool Enable) {
  if (Enable) {
    TakeOverGPSSearch();
    StopGPS();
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
