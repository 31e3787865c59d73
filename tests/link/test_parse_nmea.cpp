/*
 * Tests how ParseNMEA classifies a sentence and what it leaves behind. It returns 0 for a
 * processed sentence, -1 for a supported kind with the wrong field count, and -2 for an
 * unsupported one, each with its own log line. The remaining tests follow the fix through
 * sentences built by the fixture's Gga, Rmc and Hdt helpers. They cover time and position, speed
 * and course derived from the previous fix, HDT heading, the change flags, the no-previous-fix
 * mark and the shift of played times. Events are read back from the fixture's recorder rec.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ais_sentences.h"
#include "link_fixture.h"

namespace {

using Names = std::vector<std::string>;
using ParseTest = LinkTest;

// processedLog is checked only when result is 0; rejected cases build their log line from the
// sentence.
struct ParseCase {
  std::string what;
  std::string sentence;
  int result;
  std::string processedLog;  // for result 0
};

// Every kind and field count: the result, the one log line, and OnAfterProcessed only for 0.
TEST_F(ParseTest, ResultAndLogLineForEveryKindAndFieldCount) {
  // Fields are counted with the talker field and the checksum-bearing last field included. The
  // commas here give 15 fields. Variants reuse the same checksum, so their result turns on the
  // field count alone.
  const std::string gga = "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  const std::string rmc12 = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
  // Accepted counts: GGA 15, GLL 8, RMC 12 to 14, HDT 3, TXT 5. VDM and VDO pass only as a single
  // AI fragment. A first fragment of a longer message is -1. GSV and the empty string are -2.
  const ParseCase cases[] = {
      {"GGA, 15 fields", gga, 0, "Processed $--GGA"},
      {"GGA, 14 fields", "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,*47", -1,
       ""},
      {"GGA, 16 fields", "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,*47",
       -1, ""},
      {"GLL, 8 fields", "$GPGLL,4916.45,N,12311.12,W,225444,A,*1D", 0, "Processed $--GLL"},
      {"GLL, 7 fields", "$GPGLL,4916.45,N,12311.12,W,225444,A*1D", -1, ""},
      {"RMC, 12 fields", rmc12, 0, "Processed $--RMC"},
      {"RMC, 13 fields", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*6A",
       0, "Processed $--RMC"},
      {"RMC, status V", "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", 0,
       "Processed $--RMC"},
      {"RMC, 11 fields", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1*6A", -1,
       ""},
      {"RMC, 14 fields (NMEA 4.10)",
       "$GNRMC,223745.00,A,3806.62964,N,12237.61382,W,0.040,,110720,,,D,V*0E", 0,
       "Processed $--RMC"},
      {"RMC, 15 fields",
       "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,V,*6A", -1, ""},
      {"HDT, 3 fields", "$HEHDT,274.07,T*03", 0, "Processed $--HDT"},
      {"HDT, empty last field", "$HEHDT,274.07,", 0, "Processed $--HDT"},
      {"HDT, 2 fields", "$HEHDT,274.07*03", -1, ""},
      {"HDT, 4 fields", "$HEHDT,274.07,T,*03", -1, ""},
      {"TXT, 5 fields", "$GPTXT,01,01,02,ANTSTATUS=OK*3B", 0, "Processed $--TXT"},
      {"TXT, 4 fields", "$GPTXT,01,02,ANTSTATUS=OK*3B", -1, ""},
      {"TXT naming GGA", "$GPTXT,01,01,02,GGA OFF*3B", 0, "Processed $--TXT"},
      {"VDM, one fragment", "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A", 0,
       "Processed !AIVDM"},
      {"VDM, a first fragment", kType5Part1, -1, ""},
      {"VDM without AI", "$GPVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A", -1, ""},
      {"VDO, one fragment", Type1Sentence({}, "VDO"), 0, "Processed !AIVDO"},
      {"GSV", "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74", -2, ""},
      {"empty", "", -2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both are cleared so no case sees state or events left by the one before.
    NMEABuffer.clear();
    rec.Clear();
    EXPECT_EQ(link.ParseNMEA(c.sentence), c.result);
    switch (c.result) {
      case 0:
        EXPECT_EQ(rec.Logs(), Names{c.processedLog});
        ASSERT_EQ(rec.Named("OnAfterProcessed").size(), 1u);
        EXPECT_EQ(rec.Named("OnAfterProcessed")[0].text, c.sentence);
        EXPECT_EQ(rec.Named("OnAfterProcessed")[0].sender, &link);
        // OnAfterProcessed is raised only after the processor has written its log line.
        EXPECT_EQ(rec.Names().back(), "OnAfterProcessed");  // after the processor's line
        break;
      case -1:
        // A rejected sentence raises exactly one OnLog and never OnAfterProcessed.
        EXPECT_EQ(rec.Names(), Names{"OnLog"});
        EXPECT_EQ(rec.Logs(), Names{"Supported but invalid command: " + c.sentence});
        break;
      default:
        EXPECT_EQ(rec.Names(), Names{"OnLog"});
        EXPECT_EQ(rec.Logs(), Names{"Unsupported command: " + c.sentence});
    }
  }
}

TEST_F(ParseTest, ARejectedSentenceLeavesTheFixAlone) {
  link.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4"));
  Tick();
  const auto lat = link.Lat(), old = link.fOldNMEADateTime;
  // Each sentence is a supported kind cut short of its field count, so each must be refused
  // without touching the stored fix.
  for (const char* s :
       {"$GPGGA,130000.00,5300.0000,N,00500.0000,E,1,08*47",
        "$GPRMC,130000,A,5300.0000,N,00500.0000,E,1.0,2.0*6A", "$HEHDT,274.07*03"}) {
    EXPECT_EQ(link.ParseNMEA(s), -1) << s;
  }
  EXPECT_EQ(link.Lat(), lat);
  // The RMC course of 84.4 also stood as the heading; no HDT has set one.
  EXPECT_EQ(link.Heading(), 84.4);  // as the course left it
  EXPECT_EQ(link.fOldNMEADateTime, old);
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{false, false, false, false, false}));
  EXPECT_FALSE(link.fUseHeading);
}

TEST_F(ParseTest, GGATakesTimePositionAndDerivesSpeedAndCourse) {
  ASSERT_EQ(link.ParseNMEA(Gga("110000.00", "0000.0000", "00100.0000")), 0);
  // Against the empty previous time of a new link, the speed is 0.
  EXPECT_EQ(link.Speed(), 0.0);
  EXPECT_EQ(link.DateTime(), MakeDateTime(2024, 5, 17, 11, 0, 0));
  EXPECT_EQ(link.fOldNMEADateTime, link.DateTime());

  // One degree of longitude on the equator in an hour, eastward: 60 knots at 90 degrees.
  ASSERT_EQ(link.ParseNMEA(Gga("120000.00", "0000.0000", "00200.0000")), 0);
  EXPECT_EQ(link.Lat(), 0.0);
  EXPECT_EQ(link.Lng(), 2.0);
  EXPECT_NEAR(link.Speed(), 60.0, 1e-6);
  EXPECT_NEAR(link.Course(), 90.0, 1e-6);

  // Southern and western hemispheres.
  ASSERT_EQ(link.ParseNMEA(Gga("120100.00", "5230.0000", "00430.0000", "S", "W")), 0);
  // Positions are ddmm.mmmm: 5230.0000 is 52 + 30/60 = 52.5, and S makes it negative. 00430.0000
  // is 4.5, negated by W.
  EXPECT_EQ(link.Lat(), -52.5);
  EXPECT_EQ(link.Lng(), -4.5);
}

// RMC's own speed and course are taken as given. Only an empty speed or a course of exactly 0 is
// derived from the previous fix.
TEST_F(ParseTest, RMCDerivesOnlyASpeedOrCourseOfZero) {
  ASSERT_EQ(link.ParseNMEA(Rmc("110000", "0000.0000", "00100.0000", "7.5", "45.0")), 0);
  EXPECT_EQ(link.Speed(), 7.5);
  EXPECT_EQ(link.Course(), 45.0);
  EXPECT_EQ(link.DateTime(), MakeDateTime(2024, 5, 17, 11, 0, 0));

  // Empty speed and zero course: both from the previous fix, an hour and a degree east.
  ASSERT_EQ(link.ParseNMEA(Rmc("120000", "0000.0000", "00200.0000", "", "0.0")), 0);
  EXPECT_NEAR(link.Speed(), 60.0, 1e-6);
  EXPECT_NEAR(link.Course(), 90.0, 1e-6);

  // The sixth argument is the ddmmyy date, so 230324 is 23 March 2024. Without it the fixture's
  // date stands.
  ASSERT_EQ(link.ParseNMEA(Rmc("123519", "4807.0380", "01131.0000", "22.4", "84.4", "230324")), 0);
  EXPECT_EQ(link.DateTime(), MakeDateTime(2024, 3, 23, 12, 35, 19));
  // 4807.0380 gives 48 + 7.038/60 = 48.1173.
  EXPECT_NEAR(link.Lat(), 48.1173, 1e-9);
}

// A blank after a comma is skipped, so " 5230.0000" still reads as 52.5.
TEST_F(ParseTest, BlanksAfterTheCommasChangeNothing) {
  ASSERT_EQ(
      link.ParseNMEA(
          "$GPGGA, 120000.00, 5230.0000, N, 00430.0000, E, 1, 08, 0.9, 545.4, M, 46.9, M, , *47"),
      0);
  EXPECT_EQ(link.DateTime(), MakeDateTime(2024, 5, 17, 12, 0, 0));
  EXPECT_EQ(link.Lat(), 52.5);
  EXPECT_EQ(link.Lng(), 4.5);
}

// HDT changes only the heading and switches to it with fUseHeading. Position, fix time and the
// previous time stay as the RMC left them.
TEST_F(ParseTest, HDTSetsTheHeadingOnlyAndTakesOverFromTheCourse) {
  ASSERT_EQ(link.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
  Tick();
  const auto time = link.DateTime();
  ASSERT_EQ(link.ParseNMEA(Hdt("274.07")), 0);
  EXPECT_EQ(link.Heading(), 274.07);
  EXPECT_TRUE(link.fHeadingChanged);
  EXPECT_TRUE(link.fUseHeading);
  EXPECT_EQ(link.Lat(), 52.0);
  EXPECT_EQ(link.DateTime(), time);
  EXPECT_EQ(link.fOldNMEADateTime, time);

  Tick();
  ASSERT_EQ(link.ParseNMEA(Hdt("274.07")), 0);  // the same heading again
  // Repeating the same heading clears the change flag, but the heading stays in use.
  EXPECT_FALSE(link.fHeadingChanged);
  EXPECT_TRUE(link.fUseHeading);
}

// The mark that a start writes lies far outside the globe: what is derived against it is 0, and
// every value computed after it still counts as changed, also a position equal to the last one.
TEST_F(ParseTest, AfterTheNoPreviousValueMarkDerivedValuesAreZeroAndChanged) {
  // With the mark set, a derived speed or course is 0 and a given one is taken as is. Either way
  // the first four change flags are set, and the old values follow the new fix.
  struct {
    const char* what;
    std::string sentence;
    double speed, course;
  } const cases[] = {
      {"GGA", Gga("120010.00", "5200.0000", "00400.0000"), 0.0, 0.0},
      {"RMC with speed and course 0", Rmc("120010", "5200.0000", "00400.0000", "0.0", "0.0"), 0.0,
       0.0},
      {"RMC with speed and course", Rmc("120010", "5200.0000", "00400.0000", "6.1", "12.5"), 6.1,
       12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh link per case, so one case's mark and fix do not carry into the next.
    TestLink fresh;
    ASSERT_EQ(fresh.ParseNMEA(Gga("120000.00", "5200.0000", "00400.0000")), 0);  // a previous time
    // The mark sets the old latitude to cUnassignedValue but keeps the previous fix time.
    fresh.MarkNoPreviousFix();
    EXPECT_EQ(fresh.fOldLat, cUnassignedValue);
    const auto oldTime = fresh.fOldNMEADateTime;
    EXPECT_NE(oldTime, static_cast<TDateTime>(cUnassignedDate));

    ASSERT_EQ(fresh.ParseNMEA(c.sentence), 0);
    EXPECT_EQ(fresh.Speed(), c.speed);
    EXPECT_EQ(fresh.Course(), c.course);
    EXPECT_EQ(fresh.ChangeFlags(), (TestLink::Flags{true, true, true, true, false}));
    EXPECT_EQ(fresh.fOldLat, 52.0);
    EXPECT_EQ(fresh.fOldSpeed, c.speed);
    EXPECT_EQ(fresh.fOldCourse, c.course);
  }
}

// Empty latitude and longitude fields read as 0, and moving from 52/4 to 0/0 sets both change
// flags.
TEST_F(ParseTest, EmptyPositionFieldsGiveZeroZeroAndCountAsChanged) {
  ASSERT_EQ(link.ParseNMEA(Gga("120000.00", "5200.0000", "00400.0000")), 0);
  Tick();
  ASSERT_EQ(link.ParseNMEA(Gga("120001.00", "", "")), 0);
  EXPECT_EQ(link.Lat(), 0.0);
  EXPECT_EQ(link.Lng(), 0.0);
  EXPECT_TRUE(link.fLatChanged);
  EXPECT_TRUE(link.fLngChanged);
}

// Times are in days, so 1/24 shifts a fix by one hour. Only gpsPlaying applies it, making 12:00
// read as 13:00. Paused and receiving fixes keep 12:00.
TEST_F(ParseTest, PlayedFixTimesAreShiftedWhilePlaying) {
  link.fPlayTimeDiff = 1.0 / 24;
  struct {
    TGPSState state;
    int hour;
  } const cases[] = {{gpsPlaying, 13}, {gpsPause, 12}, {gpsReceiving, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(TGPSStateHelper::ToString(c.state));
    link.SetGPSState(c.state);
    for (const std::string& s : {Gga("120000.00", "5200.0000", "00400.0000"),
                                 Rmc("120000", "5200.0000", "00400.0000", "1.0", "2.0")}) {
      ASSERT_EQ(link.ParseNMEA(s), 0);
      EXPECT_NEAR(link.DateTime(), MakeDateTime(2024, 5, 17, c.hour, 0, 0), 1e-9) << s;
      // The previous time stores the shifted time, so speed is derived between shifted times.
      EXPECT_EQ(link.fOldNMEADateTime, link.DateTime());
    }
  }
}

}  // namespace
