#pragma once
// Pins Clock::Now() for the lifetime of the object and restores the system clock after.

#include <string>

#include "decoding/datetime.h"

class PinnedClock {
 public:
  explicit PinnedClock(TDateTime aNow);
  PinnedClock(int year, int month, int day, int hour = 12, int minute = 0, int second = 0,
              int ms = 0);
  ~PinnedClock();
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;

  void Set(TDateTime aNow) { m_now = aNow; }
  void AdvanceMs(double ms) { m_now += ms / 86400000.0; }
  TDateTime Now() const { return m_now; }

 private:
  TDateTime m_now;
};

// A date-time from its parts; fails the test when they are not a real date.
TDateTime MakeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       int ms = 0);

// The folder of the peer's AIS corpus, or empty when it is not beside the checkout.
std::string PeerCorpusDir();

// The folder of real receivers' recordings, or empty when it is not beside the checkout.
std::string ReceiverRecordingsDir();
