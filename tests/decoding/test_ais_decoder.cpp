/*
 * Drives ProcessAISCommand end to end with AIS sentences built here. Message writes fields at
 * 1-based bit positions and armours them into six-bit payload characters, Sentence wraps a payload
 * in a seven-field line, and the fixture supplies the target each message should decode to. The
 * decoder keeps one pending fragment in the global NMEABuffer, and tests set and read it directly
 * to see when a sentence takes that slot, leaves it alone or empties it. Every expected target
 * takes dattim from the fixture's clock, so each equality also checks the decoder's timestamp.
 */
#include "decoding/ais_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_clock.h"

namespace {

// Checked at compile time: the call is declared noexcept, so an exception escaping it would end
// the whole run rather than reach a test.
static_assert(noexcept(ProcessAISCommand("")), "the decoder must never throw");

// A message written field by field and armoured here, independently of the decoder's reader.
class Message {
 public:
  // Starts with aBits zero bits, which fixes the payload length: for example, 168 bits armour to
  // 28 characters. A Put past the end throws std::out_of_range from at().
  explicit Message(int aBits) : m_bits(static_cast<size_t>(aBits), '0') {}

  // aValue in aCount bits, two's complement for negative values.
  Message& Put(int aStart, int aCount, int64_t aValue) {
    // aStart is 1-based, as in the AIS field tables, and the most significant bit is written
    // first. A negative value is cast to uint64_t and only its low aCount bits are kept, so -6 in
    // 28 bits becomes 2^28 - 6.
    for (int i = 0; i < aCount; ++i)
      m_bits.at(static_cast<size_t>(aStart - 1 + i)) =
          ((static_cast<uint64_t>(aValue) >> (aCount - 1 - i)) & 1U) ? '1' : '0';
    return *this;
  }

  // Six-bit text, padded with '@' (0) up to aChars characters.
  Message& Text(int aStart, int aChars, std::string_view aText) {
    for (int i = 0; i < aChars; ++i) {
      // Padding with '@' gives value 0, and the decoder stops a text at the first zero, so padding
      // never shows in decoded names.
      const int c = i < static_cast<int>(aText.size()) ? aText[static_cast<size_t>(i)] : '@';
      // Codes 64 to 95 ('@' to '_') map to 0..31 and codes below 64 keep their value, so 'E' gives
      // 5 and ' ' gives 32.
      Put(aStart + 6 * i, 6, c >= 64 ? c - 64 : c);
    }
    return *this;
  }

  std::string Armour() const {
    std::string payload;
    // Each group of six bits becomes one character, and a last partial group is filled with zero
    // bits: 424 bits give 71 characters, with two zero bits at the end.
    for (size_t i = 0; i < m_bits.size(); i += 6) {
      int v = 0;
      for (size_t j = i; j < i + 6; ++j) v = v * 2 + (j < m_bits.size() && m_bits[j] == '1');
      // Values 0..39 map to '0'..'W', and 40..63 skip eight codes to '`'..'w'; 40 gives '`' and 63
      // gives 'w'.
      payload.push_back(static_cast<char>(v < 40 ? '0' + v : '0' + v + 8));
    }
    return payload;
  }

 private:
  std::string m_bits;
};

// Builds seven fields: identifier, total, fragment number, sequential id, channel A, payload and a
// fixed 0*00 fill-and-checksum field. Sentence("15RTgt") gives "!AIVDM,1,1,,A,15RTgt,0*00".
std::string Sentence(std::string_view aPayload, std::string_view aCount = "1",
                     std::string_view aNumber = "1", std::string_view aSeqId = "",
                     std::string_view aIdentifier = "!AIVDM") {
  std::string s(aIdentifier);
  for (std::string_view part : {aCount, aNumber, aSeqId, std::string_view("A"), aPayload})
    s.append(",").append(part);
  return s + ",0*00";
}

// clang-format off
Message PositionReport(int aType = 1) {
  // Bits 7 and 8 stay zero. Angles are in 1/10000 minute, 600000 units per degree, so -74100000 /
  // 600000 = -123.5 and 29070000 / 600000 = 48.45; speed and course are in tenths.
  return Message(168)
      .Put(  1,  6, aType)
      .Put(  9, 30, 244740981)
      .Put( 39,  4, 5)            // moored
      .Put( 43,  8, 0)            // not turning
      .Put( 51, 10, 123)          // 12.3 kn
      .Put( 61,  1, 1)            // accuracy, not read
      .Put( 62, 28, -74100000)    // 123.5 W
      .Put( 90, 27, 29070000)     // 48.45 N
      .Put(117, 12, 2240)         // 224.0
      .Put(129,  9, 215)
      .Put(138,  6, 33);          // time stamp, not read
}

// A type 5 message of 424 bits. Name and destination keep trailing blanks in the target because a
// space is value 32, not the terminating 0; bits 241 to 302 stay zero.
Message StaticVoyageData() {
  return Message(424)
      .Put(  1,   6, 5)
      .Put(  9,  30, 351759000)
      .Put( 39,   2, 1)           // AIS version, not read
      .Put( 41,  30, 9134270)
      .Text( 71,  7, "3FOF8")     // call sign, not read
      .Text(113, 20, "EVER DIADEM         ")
      .Put(233,   8, 70)          // ship type, not read
      .Text(303, 20, "PORT OF ROTTERDAM NL");
}

Message ClassBReport(int aType) {
  // Type 19 is 312 bits and type 18 is 168. Longitude starts at 58 and latitude at 86, four bits
  // earlier than in PositionReport, and a heading of 511 leaves headingavail false.
  Message m(aType == 19 ? 312 : 168);
  m.Put(  1,  6, aType)
   .Put(  9, 30, 338087471)
   .Put( 39,  8, 0xFF)            // reserved, not read
   .Put( 47, 10, 1)               // 0.1 kn
   .Put( 58, 28, -44443200)       // 74.072 W
   .Put( 86, 27, 24410700)        // 40.6845 N
   .Put(113, 12, 796)             // 79.6
   .Put(125,  9, 511)             // no heading
   .Put(134, 10, 0x3FF);          // time stamp and spare, not read
  // The name has 12 characters, so 8 zero characters follow it and the decoded name ends at the
  // first of them.
  if (aType == 19) m.Text(144, 20, "CAPT.J.RIMES");
  return m;
}

Message StaticDataReport(int aPart) {
  // Part 0 carries only the name, in 160 bits. Any other part, including 2 and 3, which the 2-bit
  // field allows, is 168 bits with fields the target is expected not to hold.
  Message m(aPart == 0 ? 160 : 168);
  m.Put(1, 6, 24).Put(9, 30, 271041815).Put(39, 2, aPart);
  if (aPart == 0) return m.Text(41, 20, "PROGUY");
  return m.Put(41, 8, 60).Text(49, 7, "1D00014").Text(91, 7, "TC6163");
}
// clang-format on

class AisDecoder : public ::testing::Test {
 protected:
  // NMEABuffer is global decoder state; clearing it on both sides keeps a fragment pending from
  // one test from joining a sentence in the next.
  void SetUp() override { NMEABuffer = ""; }
  void TearDown() override { NMEABuffer = ""; }

  // The value tests expect whenever a line yields no target; it differs from a default TTarget
  // only by the clock's time.
  TTarget Cleared() const { return TTarget{.dattim = clock.Now()}; }

  // What PositionReport() decodes to: each written value divided by its scale. rotavail is true
  // because a raw rate of 0 is available, and no voyage fields are set.
  TTarget PositionTarget() const {
    return {.mmsi = 244740981,
            .NavStatus = nsMoored,
            .lat = 48.45,
            .long_ = -123.5,
            .course = 224.0,
            .speed = 12.3,
            .heading = 215,
            .latavail = true,
            .longavail = true,
            .headingavail = true,
            .courseavail = true,
            .speedavail = true,
            .dattim = clock.Now(),
            .rotavail = true,
            .RoT = 0.0};
  }

  // What StaticVoyageData() decodes to. Only MMSI, IMO number, name and destination are expected,
  // so the call sign or ship type appearing in the target would fail the equality.
  TTarget VoyageTarget() const {
    return {.mmsi = 351759000,
            .dattim = clock.Now(),
            .IMONumber = 9134270,
            .VesselName = "EVER DIADEM         ",
            .Destination = "PORT OF ROTTERDAM NL"};
  }

  // Now() feeds both the decoder and the expected targets. AdvanceMs moves it where time must pass
  // between fragments.
  PinnedClock clock{2024, 5, 17, 9, 30};
};

TEST_F(AisDecoder, ClearEmptiesEveryField) {
  TTarget t = PositionTarget();
  // Fields a position report never sets are filled too, so the comparison covers every field Clear
  // must reset.
  t.IMONumber = 7;
  t.CallSign = "PD1234";
  t.VesselName = "NAME";
  t.Destination = "HERE";
  t.RoT = 3.5;
  TTargetHelper::Clear(t);
  const TTarget empty{.mmsi = -1,
                      .NavStatus = nsNotDefined,
                      .lat = 0.0,
                      .long_ = 0.0,
                      .course = 0.0,
                      .speed = 0.0,
                      .heading = 0,
                      .latavail = false,
                      .longavail = false,
                      .headingavail = false,
                      .courseavail = false,
                      .speedavail = false,
                      .dattim = clock.Now(),
                      .IMONumber = 0,
                      .CallSign = "",
                      .VesselName = "",
                      .Destination = "",
                      .rotavail = false,
                      .RoT = 0.0};
  EXPECT_EQ(t, empty);
}

TEST_F(AisDecoder, PositionReportsOfTypes1To3) {
  struct Row {
    int type;
    const char* identifier;
  };
  // Types 1, 2 and 3 share one layout, and !AIVDO is decoded like !AIVDM.
  for (const Row row : {Row{1, "!AIVDM"}, Row{2, "!AIVDM"}, Row{3, "!AIVDM"}, Row{1, "!AIVDO"}}) {
    SCOPED_TRACE(row.type);
    // A first fragment of a two-part message is planted before each single-sentence message to
    // show that the latter bypasses the slot.
    const std::string pending = Sentence("55?MbV02", "2", "1", "4");
    NMEABuffer = pending;
    EXPECT_EQ(ProcessAISCommand(
                  Sentence(PositionReport(row.type).Armour(), "1", "1", "", row.identifier)),
              PositionTarget());
    EXPECT_EQ(NMEABuffer, pending) << "a one-sentence message leaves the pending fragment";
  }
}

TEST_F(AisDecoder, OtherMessageTypes) {
  struct Row {
    const char* label;
    std::string payload;
    TTarget expected;
  };
  // Captured once, so every row's expected target shares the time the decoder will read.
  const TDateTime now = clock.Now();
  // Types 18 and 19 give no heading and no NavStatus. Type 4 carries coordinates of one degree at
  // bits 80 and 108 that must not appear. Unknown types give Cleared() even with an MMSI present;
  // the type 63 row is 28 'w' characters, all 168 bits set.
  const Row rows[] = {
      {"18: class B position",
       ClassBReport(18).Armour(),
       {.mmsi = 338087471,
        .lat = 40.6845,
        .long_ = -74.072,
        .course = 79.6,
        .speed = 0.1,
        .latavail = true,
        .longavail = true,
        .courseavail = true,
        .speedavail = true,
        .dattim = now}},
      {"19: extended class B",
       ClassBReport(19).Armour(),
       {.mmsi = 338087471,
        .lat = 40.6845,
        .long_ = -74.072,
        .course = 79.6,
        .speed = 0.1,
        .latavail = true,
        .longavail = true,
        .courseavail = true,
        .speedavail = true,
        .dattim = now,
        .VesselName = "CAPT.J.RIMES"}},
      {"24 part A",
       StaticDataReport(0).Armour(),
       {.mmsi = 271041815, .dattim = now, .VesselName = "PROGUY"}},
      {"4: base station, position not read",
       Message(168)
           .Put(1, 6, 4)
           .Put(9, 30, 3669702)
           .Put(80, 28, 600000)
           .Put(108, 27, 600000)
           .Armour(),
       {.mmsi = 3669702, .dattim = now}},
      {"5 in one sentence", StaticVoyageData().Armour(), VoyageTarget()},
      {"0 is not decoded", Message(168).Put(9, 30, 1).Armour(), Cleared()},
      {"6 is not decoded", Message(168).Put(1, 6, 6).Put(9, 30, 1).Armour(), Cleared()},
      {"27 is not decoded", Message(96).Put(1, 6, 27).Put(9, 30, 1).Armour(), Cleared()},
      {"63 is not decoded", std::string(28, 'w'), Cleared()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ProcessAISCommand(Sentence(row.payload)), row.expected);
    // A single-sentence message never touches the slot, which SetUp left empty.
    EXPECT_EQ(NMEABuffer, "");
  }
}

TEST_F(AisDecoder, Type24PartBDoesNotSetVesselName) {
  // Every part other than 0 yields only the MMSI, whatever text follows.
  for (const int part : {1, 2, 3}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(ProcessAISCommand(Sentence(StaticDataReport(part).Armour())),
              (TTarget{.mmsi = 271041815, .dattim = clock.Now()}));
  }
}

TEST_F(AisDecoder, AvailabilityLimits) {
  struct Row {
    const char* label;
    int start, bits;
    int64_t raw;
    std::function<void(TTarget&)> expect;
  };
  // Each row overwrites one field of PositionReport() and edits PositionTarget() to match. At or
  // inside the limit the value is kept; beyond it the value reads 0 and its flag false.
  const Row rows[] = {
      {"speed 1022", 51, 10, 1022, [](TTarget& t) { t.speed = 102.2; }},
      {"speed 1023", 51, 10, 1023,
       [](TTarget& t) {
         // 1023 is the largest 10-bit value and reads as no speed.
         t.speed = 0;
         t.speedavail = false;
       }},
      {"course 3599", 117, 12, 3599, [](TTarget& t) { t.course = 359.9; }},
      {"course 3600", 117, 12, 3600,
       [](TTarget& t) {
         t.course = 0;
         t.courseavail = false;
       }},
      {"heading 360", 129, 9, 360, [](TTarget& t) { t.heading = 360; }},
      {"heading 361", 129, 9, 361,
       [](TTarget& t) {
         t.heading = 0;
         t.headingavail = false;
       }},
      {"heading 511", 129, 9, 511,
       [](TTarget& t) {
         // 511, the largest 9-bit value, is treated like any heading above 360.
         t.heading = 0;
         t.headingavail = false;
       }},
      {"lon 180 E", 62, 28, 180 * 600000, [](TTarget& t) { t.long_ = 180.0; }},
      {"lon 180 W", 62, 28, -180 * 600000, [](TTarget& t) { t.long_ = -180.0; }},
      {"lon 181", 62, 28, 181 * 600000,
       [](TTarget& t) {
         t.long_ = 0;
         t.longavail = false;
       }},
      {"lon -181", 62, 28, -181 * 600000,
       [](TTarget& t) {
         t.long_ = 0;
         t.longavail = false;
       }},
      {"lon most negative", 62, 28, -(1 << 27),
       [](TTarget& t) {
         // -(1 << 27) is -134217728, the smallest 28-bit value and about -223.7 degrees.
         t.long_ = 0;
         t.longavail = false;
       }},
      {"lon just west", 62, 28, -6, [](TTarget& t) { t.long_ = -0.00001; }},
      {"lat 90 N", 90, 27, 90 * 600000, [](TTarget& t) { t.lat = 90.0; }},
      {"lat 90 S", 90, 27, -90 * 600000, [](TTarget& t) { t.lat = -90.0; }},
      {"lat 91", 90, 27, 91 * 600000,
       [](TTarget& t) {
         t.lat = 0;
         t.latavail = false;
       }},
      {"lat -91", 90, 27, -91 * 600000,
       [](TTarget& t) {
         t.lat = 0;
         t.latavail = false;
       }},
      {"lat largest positive", 90, 27, (1 << 26) - 1,
       [](TTarget& t) {
         // (1 << 26) - 1 is 67108863, the largest 27-bit value and about 111.8 degrees.
         t.lat = 0;
         t.latavail = false;
       }},
      {"lat just south", 90, 27, -6, [](TTarget& t) { t.lat = -0.00001; }},
  };
  // Each row starts from a fresh PositionTarget, so the edits do not accumulate.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TTarget expected = PositionTarget();
    row.expect(expected);
    // Put assigns every bit in its range, so it overwrites the field written by PositionReport()
    // in place.
    const TTarget got =
        ProcessAISCommand(Sentence(PositionReport().Put(row.start, row.bits, row.raw).Armour()));
    EXPECT_EQ(got, expected);
  }
}

TEST_F(AisDecoder, RateOfTurnIsSignedAndMinus128IsNotAvailable) {
  struct Row {
    int raw;  // the 8 bits as written
    bool available;
    double degreesPerMinute;
  };
  // Raw bits are two's complement, so 0x80 is -128, 0x81 is -127 and 0xFF is -1. The expected
  // values equal sign(raw) times (raw / 4.733) squared: 127 gives 26.833 squared, about 720.003,
  // and 1 gives 0.04464.
  const Row rows[] = {
      {0x80, false, 0.0},
      {0x81, true, -720.0032105295371},
      {0x7F, true, 720.0032105295371},
      {0xFF, true, -0.04464028833340796},
      {0x01, true, 0.04464028833340796},
      {0x00, true, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    const TTarget t = ProcessAISCommand(Sentence(PositionReport().Put(43, 8, row.raw).Armour()));
    EXPECT_EQ(t.rotavail, row.available);
    // EXPECT_DOUBLE_EQ allows four ulps, so the values must match the decoder's arithmetic almost
    // exactly.
    EXPECT_DOUBLE_EQ(t.RoT, row.degreesPerMinute);
  }
}

TEST_F(AisDecoder, TruncatedPayloadNeverClaimsCutFields) {
  // Rows from long to short; each cuts what the row before cut and one field more.
  struct Row {
    int chars;
    std::function<void(TTarget&)> cut;
  };
  // Each character is six bits. 22 characters give 132 bits and cut heading (129-137), 21 give 126
  // and cut course (117-128), 19 give 114 and cut latitude (90-116), 14 give 84 and cut longitude
  // (62-89), 9 give 54 and cut speed (51-60), and 8 give 48 and cut the rate of turn (43-50).
  const Row rows[] = {
      {23, [](TTarget&) {}},  // 138 bits: heading ends at bit 137
      {22,
       [](TTarget& t) {
         t.heading = 0;
         t.headingavail = false;
       }},
      {21,
       [](TTarget& t) {
         t.course = 0;
         t.courseavail = false;
       }},
      {19,
       [](TTarget& t) {
         t.lat = 0;
         t.latavail = false;
       }},
      {14,
       [](TTarget& t) {
         t.long_ = 0;
         t.longavail = false;
       }},
      {9,
       [](TTarget& t) {
         t.speed = 0;
         t.speedavail = false;
       }},
      {8,
       [](TTarget& t) {
         t.RoT = 0;
         t.rotavail = false;
       }},
      {6, [this](TTarget& t) { t = Cleared(); }},  // 36 bits: no whole MMSI, no target
  };
  const std::string full = PositionReport().Armour();
  // Declared outside the loop, so each row's edit adds to those before it, and the rows must stay
  // in order from long to short.
  TTarget expected = PositionTarget();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chars);
    row.cut(expected);
    EXPECT_EQ(ProcessAISCommand(Sentence(full.substr(0, static_cast<size_t>(row.chars)))),
              expected);
  }

  // Texts keep their whole characters; a number without its last bits would be another one.
  const std::string voyage = StaticVoyageData().Armour();
  // 60 characters are 360 bits: MMSI, IMO number and name are whole, and the destination from bit
  // 303 has nine whole characters.
  TTarget cutText = VoyageTarget();
  cutText.Destination = "PORT OF R";  // bits 303 to 356, then 4 bits of the tenth character
  EXPECT_EQ(ProcessAISCommand(Sentence(voyage.substr(0, 60))), cutText);
  // 11 characters are 66 bits: the MMSI (9-38) is whole but the IMO number (41-70) is cut, so
  // IMONumber stays 0.
  EXPECT_EQ(ProcessAISCommand(Sentence(voyage.substr(0, 11))),
            (TTarget{.mmsi = 351759000, .dattim = clock.Now()}));
}

TEST_F(AisDecoder, TwoFragmentsJoinInEitherOrder) {
  const std::string payload = StaticVoyageData().Armour();
  // 60 characters hold 360 bits; the other 11 hold the remaining 66, including the two padding
  // bits.
  const std::string first = Sentence(payload.substr(0, 60), "2", "1", "3");
  const std::string second = Sentence(payload.substr(60), "2", "2", "3");
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "second fragment first" : "in order");
    const std::string& early = reversed ? second : first;
    // A lone fragment yields no target and is stored whole as the pending line.
    EXPECT_EQ(ProcessAISCommand(early), Cleared());
    EXPECT_EQ(NMEABuffer, early);
    // The joined target is stamped with the time of the sentence that completes it, since
    // VoyageTarget reads the clock after the advance.
    clock.AdvanceMs(250);
    EXPECT_EQ(ProcessAISCommand(reversed ? first : second), VoyageTarget());
    // Joining empties the slot, so the second pass starts the same way as the first.
    EXPECT_EQ(NMEABuffer, "");
  }
}

TEST_F(AisDecoder, OneSentenceMessageBetweenTwoHalvesLeavesThePendingHalf) {
  const std::string payload = StaticVoyageData().Armour();
  const std::string first = Sentence(payload.substr(0, 60), "2", "1", "3");
  ProcessAISCommand(first);
  // A complete message between the halves is decoded at once and leaves the pending half for the
  // join that follows.
  EXPECT_EQ(ProcessAISCommand(Sentence(PositionReport().Armour())), PositionTarget());
  EXPECT_EQ(NMEABuffer, first);
  EXPECT_EQ(ProcessAISCommand(Sentence(payload.substr(60), "2", "2", "3")), VoyageTarget());
}

TEST_F(AisDecoder, FragmentsWithDifferentSequentialIdsAreNotGlued) {
  const std::string payload = StaticVoyageData().Armour();
  // Same total and a valid second number, but sequential id 4 against the pending 3.
  const std::string secondOf4 = Sentence(payload.substr(60), "2", "2", "4");
  ProcessAISCommand(Sentence(payload.substr(0, 60), "2", "1", "3"));
  EXPECT_EQ(ProcessAISCommand(secondOf4), Cleared());
  EXPECT_EQ(NMEABuffer, secondOf4) << "the new fragment takes the slot";
  // This head with id 4 joins the tail already in the slot.
  EXPECT_EQ(ProcessAISCommand(Sentence(payload.substr(0, 60), "2", "1", "4")), VoyageTarget());
}

TEST_F(AisDecoder, FragmentsThatNeverJoin) {
  const std::string payload = StaticVoyageData().Armour();
  const std::string head = payload.substr(0, 60);
  const std::string tail = payload.substr(60);
  struct Row {
    const char* label;
    std::vector<std::string> sentences;  // each gives no target and takes the slot
  };
  // Identifiers differ; fragment numbers repeat; a total of 3 never joins, not even fragments 1
  // and 2; an eight-field line yields nothing but displaces the head, so the tail after it finds
  // no head; empty payloads never join; totals 3 and 2 differ.
  const Row rows[] = {
      {"VDM and VDO", {Sentence(head, "2", "1", "3"), Sentence(tail, "2", "2", "3", "!AIVDO")}},
      {"two first fragments",
       {Sentence(head, "2", "1", "3"), Sentence(head, "2", "1", "3"),
        Sentence(payload.substr(0, 30), "2", "1", "3")}},
      {"three fragments",
       {Sentence(head.substr(0, 30), "3", "1", "5"), Sentence(head.substr(30), "3", "2", "5"),
        Sentence(tail, "3", "3", "5")}},
      {"a sentence of eight fields displaces",
       {Sentence(head, "2", "1", "3"), Sentence(tail, "2", "2", "3") + ",extra",
        Sentence(tail, "2", "2", "3")}},
      {"two empty payloads", {Sentence("", "2", "1", "3"), Sentence("", "2", "2", "3")}},
      {"second of three, then first of two",
       {Sentence(tail, "3", "2", "3"), Sentence(head, "2", "1", "3")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Reset for each row because every row ends with its last line in the slot.
    NMEABuffer = "";
    for (const std::string& s : row.sentences) {
      EXPECT_EQ(ProcessAISCommand(s), Cleared());
      EXPECT_EQ(NMEABuffer, s);
    }
  }
}

TEST_F(AisDecoder, MalformedFragmentNumbersNeverJoinNorThrow) {
  const std::string payload = StaticVoyageData().Armour();
  const std::string head = payload.substr(0, 60);
  const std::string tail = payload.substr(60);
  struct Row {
    std::string pending, incoming;
  };
  // An incoming total 'x' or number 'y', a number past int32, a total with a leading blank, and a
  // pending number that is 'z' or empty.
  const Row rows[] = {
      {Sentence(head, "2", "1", "3"), Sentence(tail, "x", "2", "3")},
      {Sentence(head, "2", "1", "3"), Sentence(tail, "2", "y", "3")},
      {Sentence(head, "2", "1", "3"), Sentence(tail, "2", "99999999999", "3")},
      {Sentence(head, "2", "1", "3"), Sentence(tail, " 2", "2", "3")},
      {Sentence(head, "2", "z", "3"), Sentence(tail, "2", "2", "3")},
      {Sentence(head, "2", "", "3"), Sentence(tail, "2", "2", "3")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pending + " then " + row.incoming);
    // Planted directly, so a malformed pending line is tested without first passing through the
    // decoder.
    NMEABuffer = row.pending;
    EXPECT_EQ(ProcessAISCommand(row.incoming), Cleared());
    EXPECT_EQ(NMEABuffer, row.incoming);
    // The slot is not blocked for the next message.
    ProcessAISCommand(Sentence(head, "2", "1", "6"));
    // The head with id 6 first replaces the malformed incoming line, then its tail joins it.
    EXPECT_EQ(ProcessAISCommand(Sentence(tail, "2", "2", "6")), VoyageTarget());
  }
}

TEST_F(AisDecoder, OnlySentencesContainingAIAreLookedAt) {
  const std::string pending = Sentence("55?MbV02", "2", "1", "4");
  NMEABuffer = pending;
  // No "AI" anywhere in the line, so it is ignored.
  EXPECT_EQ(ProcessAISCommand("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,*47"),
            Cleared());
  // No "AI" here either, so this first fragment neither joins nor takes the slot.
  EXPECT_EQ(ProcessAISCommand("!BSVDM,2,1,4,A,55?MbV02,0*00"), Cleared());
  // In the next call, 'A' and 'I' are valid armour characters, so they only add twelve bits past
  // the 168 the position report uses.
  EXPECT_EQ(NMEABuffer, pending);
  // "AI" inside the payload is enough.
  EXPECT_EQ(ProcessAISCommand(Sentence(PositionReport().Armour() + "AI", "1", "1", "", "!BSVDM")),
            PositionTarget());
}

TEST_F(AisDecoder, HostileLinesGiveNeutralResults) {
  // Every byte except the comma, so the line keeps exactly seven fields while its payload holds
  // each byte value, including 0 and values above 127.
  std::string everyByte = "!AIVDM,1,1,,A,";
  for (int b = 0; b < 256; ++b)
    if (b != ',') everyByte.push_back(static_cast<char>(b));
  everyByte += ",0*00";
  // Covers empty and near-empty lines, seven empty fields, a 6-bit payload with a type but no
  // MMSI, 10000-character payloads of value 63 and of NUL (value 16), and 10000 commas.
  const std::string rows[] = {
      "",
      "!",
      "AI",
      "AI,,,,,,",
      ",,,,,,AI",
      Sentence(""),
      Sentence("1"),
      Sentence(std::string(10000, 'w')),
      Sentence(std::string(10000, '\0')),
      "!AIVDM" + std::string(10000, ','),
      everyByte,
      "AI" + everyByte,
  };
  for (const std::string& line : rows) {
    SCOPED_TRACE(line.substr(0, 40));
    // -1 is the MMSI Clear leaves, so no MMSI was taken from any of these lines.
    EXPECT_EQ(ProcessAISCommand(line).mmsi, -1);
  }
  // Reset so nothing from the rows above sits in the slot.
  NMEABuffer = "";
  // 28 armoured characters plus 9972 zeros make a 10000-character payload, and the bits past the
  // 168 read do not change the target.
  EXPECT_EQ(ProcessAISCommand(Sentence(PositionReport().Armour() + std::string(9972, '0'))),
            PositionTarget());
  // A caller handing in the pending text itself gets it decoded from a copy.
  NMEABuffer = Sentence(StaticVoyageData().Armour().substr(0, 60), "2", "1", "3");
  // The line is a first fragment, so it yields nothing and goes back into the slot it came from.
  EXPECT_EQ(ProcessAISCommand(NMEABuffer), Cleared());
}

}  // namespace
