// The one line reader of every input, alone: line ends, lengths at the limit, any byte, and a
// drop far beyond 32 bits.
#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// What the reader makes of aPieces fed in turn, then of the end of the input; a dropped line
// shows as "<dropped N>".
Lines Read(const std::vector<std::string_view>& aPieces, bool aEnd = true) {
  TLineReader reader;
  Lines lines;
  std::string line;
  uint64_t dropped = 0;
  auto take = [&](TLineReader::TResult aRead) {
    if (aRead == TLineReader::lrLine) lines.push_back(line);
    if (aRead == TLineReader::lrDropped)
      lines.push_back("<dropped " + std::to_string(dropped) + ">");
  };
  for (std::string_view piece : aPieces) {
    for (;;) {
      const TLineReader::TResult read = reader.Next(piece, line, dropped);
      EXPECT_LE(reader.Held(), TLineReader::cMaxLineLength);
      if (read == TLineReader::lrNone) break;
      take(read);
    }
    EXPECT_TRUE(piece.empty());
  }
  if (aEnd) take(reader.End(line, dropped));
  return lines;
}

Lines ReadSplit(std::string_view aText, std::size_t aAt, bool aEnd = true) {
  return Read({aText.substr(0, aAt), aText.substr(aAt)}, aEnd);
}

Lines ReadByteByByte(std::string_view aText) {
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < aText.size(); ++i) pieces.push_back(aText.substr(i, 1));
  return Read(pieces);
}

const char* const kEnds[] = {"\r", "\n", "\r\n"};
const char* const kEndNames[] = {"CR", "LF", "CR LF"};

}  // namespace

// Three lines, each with any of the three ends, and an unfinished fourth that only the end of the
// input finishes; fed whole, in two reads split at every byte, and a byte at a time.
TEST(LineReader, EveryLineEndInEveryCombinationSplitAtEveryByte) {
  const Lines body = {"$GPGGA,1", "x", "!AIVDM,2"};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) {
        const std::string text =
            body[0] + kEnds[a] + body[1] + kEnds[b] + body[2] + kEnds[c] + "tail";
        SCOPED_TRACE(std::string(kEndNames[a]) + ", " + kEndNames[b] + ", " + kEndNames[c]);
        const Lines all = {body[0], body[1], body[2], "tail"};
        for (std::size_t at = 0; at <= text.size(); ++at) {
          SCOPED_TRACE("split at " + std::to_string(at));
          EXPECT_EQ(ReadSplit(text, at), all);
          EXPECT_EQ(ReadSplit(text, at, false), Lines(body));  // no end of input: no tail
        }
        EXPECT_EQ(ReadByteByByte(text), all);
      }
}

// Empty lines are lines; only the LF straight after a CR belongs to that CR.
TEST(LineReader, AnLFCountsIntoTheEndOfTheCRBeforeItOnly) {
  const struct {
    const char* text;
    Lines lines;
  } cases[] = {
      {"\r\r\n", {"", ""}},
      {"\n\r", {"", ""}},
      {"\n\n", {"", ""}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\n\nb\n", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
      {"a", {"a"}},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    SCOPED_TRACE(testing::PrintToString(text));
    for (std::size_t at = 0; at <= text.size(); ++at) EXPECT_EQ(ReadSplit(text, at), c.lines);
  }
}

// 4096 bytes are kept whatever end the line before had, also with that end split over two reads;
// one more byte drops the line, and the count is the whole line without its end.
TEST(LineReader, LinesAtTheLimitAfterEachKindOfLineEnd) {
  for (int before = 0; before < 3; ++before)
    for (int own = 0; own < 3; ++own)
      for (std::size_t length = 4094; length <= 4098; ++length) {
        SCOPED_TRACE(std::string("after ") + kEndNames[before] + ", ended by " + kEndNames[own] +
                     ", " + std::to_string(length) + " bytes");
        const std::string body(length, 'x');
        const std::string text = std::string("$A") + kEnds[before] + body + kEnds[own] + "$B\n";
        const std::string second = length <= TLineReader::cMaxLineLength
                                       ? body
                                       : "<dropped " + std::to_string(length) + ">";
        const Lines expected = {"$A", second, "$B"};
        EXPECT_EQ(ReadSplit(text, 3), expected);  // between the CR and the LF of a CR LF
        EXPECT_EQ(ReadSplit(text, 2 + length / 2), expected);
        EXPECT_EQ(ReadSplit(text, text.size() - 4), expected);  // at the long line's own end
        // The input ends inside the line: a kept one is a line, a longer one is told dropped.
        const std::string cut = std::string("$A") + kEnds[before] + body;
        EXPECT_EQ(Read({cut}), (Lines{"$A", second}));
      }
}

TEST(LineReader, NulAndBytesAbove127AreLineContent) {
  std::string any;
  for (int b = 0; b < 256; ++b)
    if (b != '\r' && b != '\n') any.push_back(static_cast<char>(b));
  const std::string text = any + "\r\n" + std::string("\0\0", 2) + "\n" + "\xff\x80\r";
  for (std::size_t at = 0; at <= text.size(); ++at)
    EXPECT_EQ(ReadSplit(text, at), (Lines{any, std::string("\0\0", 2), "\xff\x80"}));
}

// More than 4 GiB without a line end, fed from one block again and again: the count is 64 bits
// wide, nothing of the line is held, and the next line is read as usual.
TEST(LineReader, AMultiGigabyteLineIsCountedWithoutBeingHeld) {
  const std::string block(1 << 20, 'x');
  constexpr uint64_t kBlocks = 4097;  // 2^32 + 2^20 bytes
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "ended by the input's end" : "ended by CR LF");
    TLineReader reader;
    std::string line = "unchanged";
    uint64_t dropped = 0;
    std::string_view start = "$A\r";
    ASSERT_EQ(reader.Next(start, line, dropped), TLineReader::lrLine);
    for (uint64_t i = 0; i < kBlocks; ++i) {
      std::string_view piece = block;
      ASSERT_EQ(reader.Next(piece, line, dropped), TLineReader::lrNone);
      ASSERT_LE(reader.Held(), TLineReader::cMaxLineLength);
    }
    EXPECT_EQ(reader.Held(), 0u);
    EXPECT_TRUE(reader.InLine());
    if (closed) {
      EXPECT_EQ(reader.End(line, dropped), TLineReader::lrDropped);
    } else {
      std::string_view end = "\r\n$B\n";
      EXPECT_EQ(reader.Next(end, line, dropped), TLineReader::lrDropped);
      EXPECT_EQ(reader.Next(end, line, dropped), TLineReader::lrLine);
      EXPECT_EQ(line, "$B");
    }
    EXPECT_EQ(dropped, kBlocks << 20);
    EXPECT_FALSE(reader.InLine());
  }
}
