/*
 * Installs a clock source that answers a pinned value, builds date-times that fail the test when
 * their parts are not a real date, and finds optional data folders.
 */
#include "test_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

PinnedClock::PinnedClock(TDateTime aNow) : m_now(aNow) {
  // The lambda captures this, so the object must outlive every call through the source, until the
  // destructor clears it.
  Clock::SetSource([this] { return m_now; });
}

PinnedClock::PinnedClock(int year, int month, int day, int hour, int minute, int second, int ms)
    : PinnedClock(MakeDateTime(year, month, day, hour, minute, second, ms)) {}

PinnedClock::~PinnedClock() { Clock::SetSource({}); }

TDateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  auto v = TryEncodeDateTime({year, month, day, hour, minute, second, ms});
  EXPECT_TRUE(v.has_value()) << year << "-" << month << "-" << day;
  // Parts that are not a real date record a non-fatal failure and give 0.0.
  return v.value_or(0.0);
}

namespace {

// A data folder beside the checkout (or where aVariable says), when it holds aProbe.
std::string DataDir(const char* aBuiltIn, const char* aVariable, const char* aProbe) {
  std::filesystem::path dir = aBuiltIn;
  // The environment variable, when set, replaces the built-in path.
  if (const char* env = std::getenv(aVariable)) dir = env;
  std::error_code ec;
  // A missing probe file and a filesystem error both give an empty string.
  if (!std::filesystem::exists(dir / aProbe, ec)) return {};
  return dir.string();
}

}  // namespace

std::string PeerCorpusDir() {
  return DataDir(QUAYBENCH_PEER_CORPUS, "QUAYBENCH_PEER_CORPUS", "sample.aivdm");
}

std::string ReceiverRecordingsDir() {
  return DataDir(QUAYBENCH_RECEIVER_RECORDINGS, "QUAYBENCH_RECEIVER_RECORDINGS", "bt451.log");
}
