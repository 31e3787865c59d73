#pragma once
// A recorded file read line by line, in blocks and never blocking: only a regular file opens,
// and a read can be told how much of the file it may take, and until when, before it gives up its
// turn, so a file however large, or a line however long, on however slow a disk, is read over as
// many turns as it needs. Lines follow the rules of TLineReader; the end of the file ends a last
// line that has no line end of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/line_reader.h"

// A file that exists but cannot be opened or read.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPlayFile {
 public:
  enum TRead { rdLine, rdTooLong, rdEnd, rdPending };
  using TClock = std::chrono::steady_clock;

  // The bytes one read of the system takes.
  static constexpr std::size_t cBlockSize = 64 * 1024;

  TPlayFile() = default;
  ~TPlayFile();
  TPlayFile(const TPlayFile&) = delete;
  TPlayFile& operator=(const TPlayFile&) = delete;

  // Only a regular file can be played: a FIFO would block the GUI thread at its opening and a
  // device such as /dev/zero never ends.
  static bool IsPlayable(const std::string& aName);

  // A regular file only; anything else, or a failed open, raises EInOutError.
  void Open(const std::string& aName);
  void Close();
  bool IsOpen() const { return fFd >= 0; }
  // Counts the opens: tells one playback from the one that replaced it.
  unsigned Opened() const { return fOpened; }
  // Bytes taken from the file since it was opened.
  uint64_t Position() const { return fPosition; }

  // The clock deadlines are read on: the monotonic clock, or a test's own.
  void SetClock(std::function<TClock::time_point()> aNow) { fNow = std::move(aNow); }
  TClock::time_point Now() const { return fNow(); }

  // The next line without its end (rdLine), or the length of the next line that was too long to
  // keep (rdTooLong), or rdEnd. Once this call has taken aBudget bytes from the file (at least one
  // block), or when aDeadline has come before the next block is read (looked at before every
  // block, the first included), it answers rdPending instead and the next call goes on where it
  // stopped. A failed read raises EInOutError and keeps what was read, so the next call goes on
  // from there.
  TRead ReadLine(std::string& aLine, uint64_t& aDropped,
                 std::size_t aBudget = std::numeric_limits<std::size_t>::max(),
                 TClock::time_point aDeadline = TClock::time_point::max());

 private:
  bool Fill();  // false at the end of the file

  int fFd = -1;
  unsigned fOpened = 0;
  uint64_t fPosition = 0;
  std::vector<char> fBuffer;
  std::size_t fPos = 0;
  std::size_t fEnd = 0;
  TLineReader fReader;
  std::function<TClock::time_point()> fNow = [] { return TClock::now(); };
};
