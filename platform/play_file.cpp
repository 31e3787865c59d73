/*
 * Reads a regular file one line at a time through a buffer of one 64 KiB block. Open checks the
 * type on the opened descriptor and keeps it. Fill replaces the buffer's contents with one read
 * and advances fPosition. ReadLine hands the unread span fPos..fEnd to fReader and stops at a
 * line, at the end of the file, or when its budget or deadline runs out. fReader carries a line
 * that spans blocks from one call to the next, and Close drops it with the buffer, so a reopened
 * file never continues an old line.
 */
#include "platform/play_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

TPlayFile::~TPlayFile() { Close(); }

bool TPlayFile::IsPlayable(const std::string& aName) {
  struct stat st {};
  return !aName.empty() && ::stat(aName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TPlayFile::Open(const std::string& aName) {
  // Closing first releases any earlier descriptor and partial line; fOpened rises before the open,
  // so a failed open also counts.
  Close();
  ++fOpened;
  // Not blocking, in case the name became a FIFO since it was looked at; refused below anyway.
  const int fd = ::open(aName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EInOutError("Cannot open " + aName + ": " + std::strerror(errno));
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
  fPosition = 0;
  fReader.Reset();
}

bool TPlayFile::Fill() {
  if (fBuffer.size() < cBlockSize) fBuffer.resize(cBlockSize);
  for (;;) {
    // A read of 0 bytes marks the end of the file. An interrupted read is retried. Any other error
    // throws with fPos still equal to fEnd, so the next ReadLine retries the block.
    const ssize_t n = ::read(fFd, fBuffer.data(), fBuffer.size());
    if (n >= 0) {
      fPos = 0;
      fEnd = static_cast<std::size_t>(n);
      fPosition += fEnd;
      return n > 0;
    }
    if (errno != EINTR)
      throw EInOutError(std::string("Read error in playback: ") + std::strerror(errno));
  }
}

TPlayFile::TRead TPlayFile::ReadLine(std::string& aLine, uint64_t& aDropped, std::size_t aBudget,
                                     TClock::time_point aDeadline) {
  if (!IsOpen()) return rdEnd;
  std::size_t taken = 0;
  const bool timed = aDeadline != TClock::time_point::max();
  for (;;) {
    if (fPos == fEnd) {
      // taken counts whole blocks read in this call, so at least one block is read. With aBudget
      // 100000 and blocks of 65536, taken reaches 131072 before the call yields.
      if (taken > 0 && taken >= aBudget) return rdPending;
      // Before every block: inside one long line, a slow disk would otherwise keep the turn for
      // the whole budget.
      if (timed && fNow() >= aDeadline) return rdPending;
      if (!Fill()) {
        switch (fReader.End(aLine, aDropped)) {
          case TLineReader::lrLine: return rdLine;
          case TLineReader::lrDropped: return rdTooLong;
          case TLineReader::lrNone: return rdEnd;
        }
      }
      taken += fEnd;
    }
    std::string_view rest(fBuffer.data() + fPos, fEnd - fPos);
    const TLineReader::TResult read = fReader.Next(rest, aLine, aDropped);
    // Next leaves in rest only what it did not use; fPos is derived from the size of rest.
    fPos = fEnd - rest.size();
    if (read == TLineReader::lrLine) return rdLine;
    if (read == TLineReader::lrDropped) return rdTooLong;
  }
}
