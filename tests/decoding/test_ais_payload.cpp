/*
 * Exercises the payload layer beneath the decoder. StrToBit turns armoured characters into a TBits
 * set; BitToInt, BitToSInt and BitToString read fields from it by 1-based start and length; and
 * TNMEARecordHelper splits a line into seven fields and reads counts, payload and readiness.
 * FragmentNumber, SplitFragment and ReadyToProcess on TNMEAFieldViews are checked against the
 * record readers. The tables push the edges: every byte value, 64-bit word edges, reads cut by the
 * end of the set, out-of-range positions and lengths, and malformed counts.
 */
#include "decoding/ais_payload.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// A bit set from a text of '0' and '1'; other characters are spacing.
TBits Bits(std::string_view aPattern) {
  std::string digits;
  for (char c : aPattern)
    if (c == '0' || c == '1') digits.push_back(c);
  TBits bits(digits.size());
  // Set and Get count from 0, while the bit readers count from 1.
  for (size_t i = 0; i < digits.size(); ++i) bits.Set(i, digits[i] == '1');
  return bits;
}

TNMEARecord RecordOf(std::string_view aSentence) {
  TNMEARecord record;
  // Split leaves the record as it was constructed unless the line has exactly seven fields.
  TNMEARecordHelper::Split(record, aSentence);
  return record;
}

TEST(StrToBit, GivesSixBitsPerCharacterForEveryByteValue) {
  struct Row {
    unsigned char character;
    int32_t value;
  };
  // The byte is taken as unsigned: 255 gives 207, then 199, whose low six bits are 7; 0 gives -48,
  // whose low six bits are 16. 'X' and '`' both give 40.
  const Row rows[] = {
      {'0', 0},
      {'W', 39},
      {'X', 40},
      {'`', 40},
      {'w', 63},
      {'P', 32},
      // Outside the alphabet: the low six bits of (code - 48), less 8 above 40.
      {'/', 63},
      {0, 16},
      {' ', 48},
      {'x', 0},
      {128, 8},
      {255, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.character));
    const TBits bits = StrToBit(std::string(1, static_cast<char>(row.character)));
    ASSERT_EQ(bits.Size(), 6u);
    EXPECT_EQ(BitToInt(bits, 1, 6), row.value);
  }
}

TEST(StrToBit, PacksLongPayloadsWithoutLosingBitsAtWordEdges) {
  // 6-bit groups straddle every 64-bit word edge; 90 characters also pass the inline capacity.
  std::string payload;
  for (int i = 0; i < 90; ++i) {
    // Since 37 is odd, the values run through all 64 in 64 steps. Because 64 is not a multiple of
    // 6, groups straddle word edges; group 10 covers bits 60 to 65, counting from 0.
    const int v = (i * 37 + 11) % 64;
    payload.push_back(static_cast<char>(v < 40 ? '0' + v : '0' + v + 8));
  }
  const TBits bits = StrToBit(payload);
  ASSERT_EQ(bits.Size(), 540u);
  for (int i = 0; i < 90; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(BitToInt(bits, 6 * i + 1, 6), (i * 37 + 11) % 64);
  }
  // Bits 1..6 are 001011 (11): the first bit of the set is the most significant of that value.
  EXPECT_FALSE(bits.Get(0));
  EXPECT_TRUE(bits.Get(2));
  EXPECT_TRUE(bits.Get(5));
}

TEST(StrToBit, EmptyPayloadGivesEmptySetThatReadsAsNothing) {
  const TBits bits = StrToBit("");
  EXPECT_EQ(bits.Size(), 0u);
  // Each read of an empty set gives 0 or an empty text instead of failing.
  EXPECT_EQ(BitToInt(bits, 1, 6), 0);
  EXPECT_EQ(BitToSInt(bits, 1, 28), 0);
  EXPECT_EQ(BitToString(bits, 1, 120), "");
}

TEST(BitReaders, ReadFieldsAsUnsignedAndTwosComplement) {
  struct Row {
    const char* label;
    TBits bits;
    int32_t st, ln;
    int32_t asUnsigned, asSigned;
  };
  // 'P' is 100000, so the first 28 bits of P0000 are 2^27 = 134217728 unsigned and -2^27 signed. A
  // read cut by the end is a field of the bits that remain: 'w' from bit 4 keeps 111, which is 7,
  // or -1 as a 3-bit signed field. 1011011 is 91, or 91 - 128 = -37 signed. Beyond 32 bits only
  // the last 32 count: bits 5-36 of P0000w end in 111111, which is 63.
  const Row rows[] = {
      {"28-bit minimum", StrToBit("P0000"), 1, 28, 134217728, -134217728},
      {"28-bit minus one", StrToBit("wwwww"), 1, 28, 268435455, -1},
      {"27-bit plus maximum", Bits("0" + std::string(26, '1') + "0"), 1, 27, 67108863, 67108863},
      {"one set bit", StrToBit("P"), 1, 1, 1, -1},
      {"cut by the end: the single last bit", StrToBit("P0000"), 30, 8, 0, 0},
      {"cut by the end: three set bits", StrToBit("w"), 4, 10, 7, -1},
      {"first bit beyond the end", StrToBit("P0000"), 31, 1, 0, 0},
      {"zero length", StrToBit("w"), 1, 0, 0, 0},
      {"negative length", StrToBit("w"), 1, -5, 0, 0},
      {"position 0", StrToBit("w"), 0, 6, 0, 0},
      {"straddling a word edge", Bits(std::string(61, '0') + "1011011" + "000000"), 62, 7, 91, -37},
      {"32 bits wrap to the sign", StrToBit("P00000"), 1, 32, INT_MIN, INT_MIN},
      {"longer than 32 bits: the last 32 remain", StrToBit("P0000w"), 1, 36, 63, 63},
      {"huge length", StrToBit("P0000w"), 1, INT_MAX, 63, 63},
      {"huge position", StrToBit("w"), INT_MAX, INT_MAX, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(BitToInt(row.bits, row.st, row.ln), row.asUnsigned);
    EXPECT_EQ(BitToSInt(row.bits, row.st, row.ln), row.asSigned);
  }
}

TEST(BitToString, ReadsSixBitTextUpToTheFirstZero) {
  struct Row {
    const char* label;
    std::string payload;
    int32_t st, ln;
    std::string expected;
  };
  // Values 1 to 31 become '@' + v, so 1 gives 'A' and 31 gives '_'; values 32 to 63 are their own
  // code, so 48 gives '0'. A character partly past the end takes the remaining bits as its value:
  // from bit 4, "11" gives 001000 (8, 'H') and then 001 (1, 'A').
  const Row rows[] = {
      {"values 1 to 31 become capitals and signs", std::string(20, '1'), 1, 120,
       std::string(20, 'A')},
      {"zero ends the text", "123" + std::string(17, '0'), 1, 120, "ABC"},
      {"values 32 to 63 stay", std::string(20, 'h'), 1, 120, std::string(20, '0')},
      {"both ends of the table", "O@PWw", 1, 30, "_P '?"},
      {"trailing blanks remain", "1PP0", 1, 24, "A  "},
      {"fewer than 6 bits give nothing", "1111", 1, 5, ""},
      {"ln div 6 characters at most", "1111", 1, 17, "AA"},
      {"a character beyond the end reads as 0", "11", 1, 18, "AA"},
      {"a cut character reads as the bits that remain", "11", 4, 12, "HA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(BitToString(StrToBit(row.payload), row.st, row.ln), row.expected);
  }
}

TEST(TNMEARecordSplit, FillsFieldsOnlyForExactlySevenFields) {
  struct Row {
    const char* sentence;
    std::array<std::string, 7> expected;
  };
  // Rejected rows keep these markers, which shows Split writes nothing for a line that is not
  // exactly seven fields.
  const std::array<std::string, 7> untouched = {"a", "b", "c", "d", "e", "f", "g"};
  // Fields keep their blanks and an empty last field still counts; eight fields and six fields are
  // both rejected.
  const Row rows[] = {
      {"!AIVDM,2,1,3,B,55?MbV02,0*1C", {"!AIVDM", "2", "1", "3", "B", "55?MbV02", "0*1C"}},
      {"!AIVDM,1,1,,A,,0*00", {"!AIVDM", "1", "1", "", "A", "", "0*00"}},
      {" !AIVDM,1,1,,A,1P , 0*00 ", {" !AIVDM", "1", "1", "", "A", "1P ", " 0*00 "}},
      {"!AIVDM,1,1,,A,15RTgt,", {"!AIVDM", "1", "1", "", "A", "15RTgt", ""}},
      {",,,,,,", {"", "", "", "", "", "", ""}},
      {"!AIVDM,1,1,,A,15RTgt,0*4A,extra", untouched},
      {"!AIVDM,1,1,,A,15RTgt", untouched},
      {"", untouched},
      {",,,,,,,", untouched},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    TNMEARecord record{untouched};
    TNMEARecordHelper::Split(record, row.sentence);
    EXPECT_EQ(record.Field, row.expected);
  }
}

TEST(TNMEARecordHelpers, ReadCountsAndPayload) {
  // Capacity reads the second field and LineCount the third; DataBits is the armoured payload as
  // bits.
  const TNMEARecord record = RecordOf("!AIVDO,2,1,7,A,P0000,0*00");
  EXPECT_EQ(TNMEARecordHelper::Identifier(record), "!AIVDO");
  EXPECT_EQ(TNMEARecordHelper::Capacity(record), 2);
  EXPECT_EQ(TNMEARecordHelper::LineCount(record), 1);
  EXPECT_EQ(TNMEARecordHelper::Data(record), "P0000");
  EXPECT_EQ(BitToSInt(TNMEARecordHelper::DataBits(record), 1, 28), -134217728);

  // A default record has empty fields, which these readers report as -1.
  const TNMEARecord empty;
  EXPECT_EQ(TNMEARecordHelper::Capacity(empty), -1);
  EXPECT_EQ(TNMEARecordHelper::LineCount(empty), -1);
  EXPECT_FALSE(TNMEARecordHelper::ReadyToProcess(empty));
}

TEST(TNMEARecordHelpers, CountThatIsNotAnIntegerRaisesConvertError) {
  struct Row {
    const char* text;
    std::optional<int32_t> value;  // empty: not an integer text
  };
  // Accepted: an optional sign with decimal digits (leading zeros allowed) and an empty text as
  // -1. Blanks, decimal points, hex, a bare sign and values past INT_MAX give no value, and the
  // record readers throw EConvertError and leave the field as it was.
  const Row rows[] = {
      {"", -1},  {"2", 2},    {"+2", 2},          {"-3", -3},  {"007", 7}, {"2147483647", INT_MAX},
      {"A", {}}, {" 2", {}},  {"2 ", {}},         {"2.0", {}}, {"+", {}},  {"+-2", {}},
      {"-", {}}, {"0x2", {}}, {"2147483648", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TNMEARecord record;
    record.Field[1] = row.text;
    record.Field[2] = row.text;
    EXPECT_EQ(FragmentNumber(row.text), row.value);
    if (row.value) {
      EXPECT_EQ(TNMEARecordHelper::Capacity(record), *row.value);
      EXPECT_EQ(TNMEARecordHelper::LineCount(record), *row.value);
    } else {
      EXPECT_THROW(TNMEARecordHelper::Capacity(record), EConvertError);
      EXPECT_THROW(TNMEARecordHelper::LineCount(record), EConvertError);
      EXPECT_EQ(record.Field[1], row.text);
    }
  }
}

TEST(TNMEARecordHelpers, ReadyOnlyForCountOneWrittenAsOneWithAPayload) {
  struct Row {
    const char* sentence;
    bool ready;
  };
  // Readiness is textual: "01" parses as 1 but is not ready, and neither is an empty payload or an
  // eighth field.
  const Row rows[] = {
      {"!AIVDM,1,1,,A,15RTgt,0*4A", true},   {"!AIVDM,2,1,1,A,15RTgt,0*4A", false},
      {"!AIVDM,01,1,,A,15RTgt,0*4A", false}, {"!AIVDM, 1,1,,A,15RTgt,0*4A", false},
      {"!AIVDM,1,1,,A,,0*4A", false},        {"!AIVDM,1,1,,A,15RTgt,0*4A,", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(TNMEARecordHelper::ReadyToProcess(RecordOf(row.sentence)), row.ready);
    // Zero-initialised views are filled by SplitFragment from the same line, so both paths must
    // agree on every row.
    TNMEAFieldViews views{};
    SplitFragment(row.sentence, views);
    EXPECT_EQ(ReadyToProcess(views), row.ready);
  }
}

}  // namespace
