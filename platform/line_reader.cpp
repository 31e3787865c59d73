#include "platform/line_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// The line end is searched in windows, so a stream with only one kind of end never has the
// other searched for over the whole input at every line; a line being dropped is long already.
constexpr std::size_t kWindow = 512;
constexpr std::size_t kDroppingWindow = 64 * 1024;

// The offset of the first CR or LF in aText, or aText.size().
std::size_t LineEnd(std::string_view aText, std::size_t aWindow) {
  for (std::size_t at = 0; at < aText.size(); at += aWindow) {
    const std::size_t n = std::min(aWindow, aText.size() - at);
    const char* window = aText.data() + at;
    std::size_t end = n;
    if (const void* cr = std::memchr(window, '\r', n)) end = static_cast<const char*>(cr) - window;
    if (const void* lf = std::memchr(window, '\n', end))
      end = static_cast<const char*>(lf) - window;
    if (end < n) return at + end;
  }
  return aText.size();
}

}  // namespace

TLineReader::TResult TLineReader::Next(std::string_view& aInput, std::string& aLine,
                                       uint64_t& aDropped) {
  if (aInput.empty()) return lrNone;
  if (m_afterCR) {
    m_afterCR = false;
    if (aInput.front() == '\n') aInput.remove_prefix(1);
  }
  const std::size_t end = LineEnd(aInput, m_length > cMaxLineLength ? kDroppingWindow : kWindow);
  const uint64_t length = m_length + end;
  if (length <= cMaxLineLength) {
    m_tail.append(aInput.data(), end);
  } else if (!m_tail.empty()) {
    m_tail.clear();  // too long: from here on only counted
  }
  m_length = length;
  if (end == aInput.size()) {
    aInput = {};
    return lrNone;
  }
  const char c = aInput[end];
  aInput.remove_prefix(end + 1);
  if (c == '\r') {
    if (aInput.empty())
      m_afterCR = true;
    else if (aInput.front() == '\n')
      aInput.remove_prefix(1);
  }
  return Finish(aLine, aDropped);
}

TLineReader::TResult TLineReader::End(std::string& aLine, uint64_t& aDropped) {
  const bool unfinished = m_length > 0;
  m_afterCR = false;
  return unfinished ? Finish(aLine, aDropped) : lrNone;
}

void TLineReader::Reset() {
  m_tail.clear();
  m_length = 0;
  m_afterCR = false;
}

TLineReader::TResult TLineReader::Finish(std::string& aLine, uint64_t& aDropped) {
  const uint64_t length = m_length;
  m_length = 0;
  if (length > cMaxLineLength) {
    m_tail.clear();
    aDropped = length;
    return lrDropped;
  }
  aLine.assign(m_tail);
  m_tail.clear();
  return lrLine;
}
