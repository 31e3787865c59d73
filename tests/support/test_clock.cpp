#include "test_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

PinnedClock::PinnedClock(TDateTime aNow) : m_now(aNow) {
  Clock::SetSource([this] { return m_now; });
}

PinnedClock::PinnedClock(int year, int month, int day, int hour, int minute, int second, int ms)
    : PinnedClock(MakeDateTime(year, month, day, hour, minute, second, ms)) {}

PinnedClock::~PinnedClock() { Clock::SetSource({}); }

TDateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  auto v = TryEncodeDateTime({year, month, day, hour, minute, second, ms});
  EXPECT_TRUE(v.has_value()) << year << "-" << month << "-" << day;
  return v.value_or(0.0);
}

std::string PeerCorpusDir() {
  std::filesystem::path dir = QUAYBENCH_PEER_CORPUS;
  if (const char* env = std::getenv("QUAYBENCH_PEER_CORPUS")) dir = env;
  std::error_code ec;
  if (!std::filesystem::exists(dir / "sample.aivdm", ec)) return {};
  return dir.string();
}

std::string ReceiverRecordingsDir() {
  std::filesystem::path dir = QUAYBENCH_RECEIVER_RECORDINGS;
  if (const char* env = std::getenv("QUAYBENCH_RECEIVER_RECORDINGS")) dir = env;
  std::error_code ec;
  if (!std::filesystem::exists(dir / "bt451.log", ec)) return {};
  return dir.string();
}
