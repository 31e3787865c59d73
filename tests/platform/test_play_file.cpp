// The playback file reader: lines across its blocks, the end of the file, and reads that give up
// their turn.
#include "platform/play_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class PlayFileTest : public ::testing::Test {
 protected:
  std::string File(const std::string& aText) {
    const std::string path = dir.filePath("play.txt").toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << aText;
    return path;
  }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(PlayFileTest, GivesEveryLineAsItCameWithoutItsEnd) {
  constexpr std::size_t kBlock = TPlayFile::cBlockSize;
  const std::string x4096(4096, 'x');
  struct {
    const char* what;
    std::string text;
    Lines lines;  // "<dropped N>" for a line too long
  } const cases[] = {
      {"every kind of line end", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a final line end adds no line", "a\n", {"a"}},
      {"an empty file", "", {}},
      {"empty lines count", "\n\r\n\r", {"", "", ""}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"any byte", std::string("\0\xff\x01 ", 4) + "\n", {std::string("\0\xff\x01 ", 4)}},
      {"as long as allowed, after CR LF", "a\r\n" + x4096 + "\n", {"a", x4096}},
      {"too long, then on", x4096 + "y\nab\n", {"<dropped 4097>", "ab"}},
      {"too long at the end", "ab\n" + x4096 + "y", {"ab", "<dropped 4097>"}},
      {"CR and LF in two blocks",
       std::string(kBlock - 3, 'x') + "\r\r\nb",
       {"<dropped " + std::to_string(kBlock - 3) + ">", "", "b"}},
      {"a line over several blocks",
       std::string(3 * kBlock, 'x') + "\nb",
       {"<dropped " + std::to_string(3 * kBlock) + ">", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPlayFile file;
    file.Open(File(c.text));
    Lines lines;
    std::string line;
    uint64_t dropped = 0;
    for (;;) {
      const auto read = file.ReadLine(line, dropped);
      ASSERT_NE(read, TPlayFile::rdPending);
      if (read == TPlayFile::rdEnd) break;
      lines.push_back(read == TPlayFile::rdLine ? line
                                                : "<dropped " + std::to_string(dropped) + ">");
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(file.ReadLine(line, dropped), TPlayFile::rdEnd);
    EXPECT_EQ(file.Position(), c.text.size());
  }

  TPlayFile file;
  EXPECT_THROW(file.Open(dir.filePath("missing").toStdString()), EInOutError);
  EXPECT_THROW(file.Open(dir.path().toStdString()), EInOutError);
  EXPECT_FALSE(file.IsOpen());
}

// A read stops once it has taken its budget, or once its time is up, and the next one goes on
// where it stopped, so a line however long takes as many turns as it needs and is still counted
// whole. The time is looked at before every block, also inside one long line: on a disk that
// takes a second for a block, a turn of four seconds reads four blocks, not its whole budget.
TEST_F(PlayFileTest, AReadGivesUpItsTurnOnceItsBudgetIsTakenOrItsTimeIsUp) {
  constexpr std::size_t kBlock = TPlayFile::cBlockSize;
  constexpr auto kNoTime = TPlayFile::TClock::duration::max();
  const std::size_t length = 40 * kBlock + 7;
  const std::string path = File(std::string(length, 'x') + "\r\n$B\n");
  struct {
    const char* what;
    std::size_t budget;
    TPlayFile::TClock::duration time;
  } const cases[] = {
      {"a budget of four blocks", 4 * kBlock, kNoTime},
      {"four seconds on a slow disk", std::numeric_limits<std::size_t>::max(),
       std::chrono::seconds(4)},
      {"both", 4 * kBlock, std::chrono::seconds(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPlayFile file;
    file.SetClock([&file] {
      return TPlayFile::TClock::time_point{} +
             std::chrono::milliseconds(file.Position() * 1000 / kBlock);
    });
    file.Open(path);
    std::string line;
    uint64_t dropped = 0;
    int turns = 0;
    TPlayFile::TRead read;
    for (;;) {
      const uint64_t before = file.Position();
      const auto until =
          c.time == kNoTime ? TPlayFile::TClock::time_point::max() : file.Now() + c.time;
      read = file.ReadLine(line, dropped, c.budget, until);
      if (read != TPlayFile::rdPending) break;
      ++turns;
      EXPECT_EQ(file.Position() - before, 4 * kBlock);  // four blocks, then its limit
      ASSERT_LT(turns, 100);
    }
    EXPECT_EQ(turns, 10);
    EXPECT_EQ(read, TPlayFile::rdTooLong);
    EXPECT_EQ(dropped, length);
    EXPECT_EQ(file.ReadLine(line, dropped, 1), TPlayFile::rdLine);
    EXPECT_EQ(line, "$B");
    EXPECT_EQ(file.ReadLine(line, dropped, 1), TPlayFile::rdEnd);
  }

  // A read that begins after its time reads no block, and the next one still finds every line.
  TPlayFile file;
  file.Open(File("a\nb\n"));
  std::string line;
  uint64_t dropped = 0;
  EXPECT_EQ(file.ReadLine(line, dropped, 1, file.Now()), TPlayFile::rdPending);
  EXPECT_EQ(file.Position(), 0u);
  EXPECT_EQ(file.ReadLine(line, dropped), TPlayFile::rdLine);
  EXPECT_EQ(line, "a");
}
