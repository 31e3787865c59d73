#pragma once
// Lines out of a byte stream, by the one rule every input follows: a line ends at CR, LF or the
// pair CR LF, also when the pair is split over two reads, and the end belongs to its own line,
// never to the next. A line of up to cMaxLineLength bytes (its end not counted) is kept; a longer
// one is dropped whole and only its length is told, as a 64-bit count, once its end has come (or
// the input has ended). What is kept of an unfinished line never exceeds cMaxLineLength bytes.
// Bytes are taken as they are: NUL and bytes 128..255 are line content like any other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TLineReader {
 public:
  static constexpr std::size_t cMaxLineLength = 4096;

  enum TResult : uint8_t {
    lrNone,     // the input was used up before a line ended
    lrLine,     // aLine holds the line, without its end
    lrDropped,  // a line too long to keep ended; aDropped holds its length
  };

  // Takes bytes from the front of aInput up to and including the end of the next line and tells
  // what they finished; with lrNone every byte of aInput has been taken.
  TResult Next(std::string_view& aInput, std::string& aLine, uint64_t& aDropped);
  // The input has ended: an unfinished line ends here, as a line or a dropped one. The reader is
  // then as new.
  TResult End(std::string& aLine, uint64_t& aDropped);
  // Forgets the unfinished line, as a new reader.
  void Reset();
  // As Reset, for an input joined in its middle right after a line end: an LF that comes first
  // may be the second half of a CR LF whose CR came before, and ends no line of its own.
  void JoinAfterLineEnd() {
    Reset();
    m_afterCR = true;
  }

  // A line has begun and not ended yet.
  bool InLine() const { return m_length > 0; }
  // Bytes of the unfinished line held (at most cMaxLineLength).
  std::size_t Held() const { return m_tail.size(); }

 private:
  TResult Finish(std::string& aLine, uint64_t& aDropped);

  std::string m_tail;      // the unfinished line while it is short enough to keep
  uint64_t m_length = 0;   // its bytes so far, also those no longer kept
  bool m_afterCR = false;  // the last line ended at a CR whose LF may still come
};
