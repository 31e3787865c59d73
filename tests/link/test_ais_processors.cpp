#include <gtest/gtest.h>

#include "ais_sentences.h"
#include "link_fixture.h"
#include "platform/application.h"

namespace {

using Names = std::vector<std::string>;
using AISTest = LinkTest;

const std::string kType1 = "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A";

TTarget Decoded(const std::vector<std::string>& aSentences) {
  NMEABuffer.clear();
  TTarget t;
  for (const auto& s : aSentences) t = ProcessAISCommand(s);
  NMEABuffer.clear();
  return t;
}

TEST_F(AISTest, AOneSentenceReportPumpsThenStampsTheTimeAndReachesTheHost) {
  const TTarget expected = Decoded({kType1});
  ASSERT_NE(expected.mmsi, -1);
  ASSERT_EQ(link.ParseNMEA(Rmc("110000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
  Tick();
  rec.Clear();

  EXPECT_EQ(link.ParseNMEA(kType1), 0);
  EXPECT_EQ(rec.Names(), (Names{"pump", "OnTargetReceived", "OnLog", "OnAfterProcessed"}));
  ASSERT_EQ(rec.Targets().size(), 1u);
  EXPECT_EQ(rec.Targets()[0], expected);
  EXPECT_EQ(rec.Named("OnTargetReceived")[0].sender, &link);
  EXPECT_EQ(rec.Logs(), Names{"Processed !AIVDM"});

  // Both times of the own fix become the decoding time; nothing else of the fix moves.
  EXPECT_EQ(link.DateTime(), clock.Now());
  EXPECT_EQ(link.fOldNMEADateTime, clock.Now());
  EXPECT_EQ(link.Lat(), 52.0);
  EXPECT_EQ(link.Speed(), 5.5);
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{false, false, false, false, false}));
}

TEST_F(AISTest, TheTargetTimeIsWrittenAfterThePump) {
  // A sentence handled inside the pump writes its own time; the target's time comes after.
  Application::SetProcessMessagesHook(
      [&] { link.ParseNMEA(Rmc("093000", "5300.0000", "00500.0000", "5.5", "84.4")); });
  EXPECT_EQ(link.ParseNMEA(kType1), 0);
  EXPECT_EQ(link.Lat(), 53.0);
  EXPECT_EQ(link.DateTime(), clock.Now());
}

TEST_F(AISTest, TwoFragmentsGiveOneTargetOnTheSecond) {
  const TTarget expected = Decoded({kType5Part1, kType5Part2});
  ASSERT_NE(expected.mmsi, -1);

  EXPECT_EQ(link.ParseNMEA(kType5Part1), -1);
  EXPECT_EQ(rec.Names(), Names{"OnLog"});  // no pump, no event
  EXPECT_EQ(link.DateTime(), 0.0);
  rec.Clear();

  EXPECT_EQ(link.ParseNMEA(kType5Part2), 0);
  EXPECT_EQ(rec.Names(), (Names{"pump", "OnTargetReceived", "OnLog", "OnAfterProcessed"}));
  ASSERT_EQ(rec.Targets().size(), 1u);
  EXPECT_EQ(rec.Targets()[0], expected);
  EXPECT_FALSE(rec.Targets()[0].VesselName.empty());
}

TEST_F(AISTest, AReportNobodyListensToStillPumpsAndStamps) {
  link.OnTargetReceived = {};
  EXPECT_EQ(link.ParseNMEA(kType1), 0);
  EXPECT_EQ(rec.Names(), (Names{"pump", "OnLog", "OnAfterProcessed"}));
  EXPECT_EQ(link.DateTime(), clock.Now());
  EXPECT_EQ(link.fOldNMEADateTime, clock.Now());
}

TEST_F(AISTest, TheAISOptionsStayAsAfterCreation) {
  for (const auto& s : {kType1, kType5Part1, kType5Part2, Type1Sentence({}, "VDO")})
    link.ParseNMEA(s);
  Tick();
  EXPECT_TRUE(link.AISUseGPS());
  EXPECT_FALSE(link.AISUseVDO());
}

TEST_F(AISTest, AFullVDOReportWritesTheOwnFix) {
  Type1Report r;
  r.latRaw = 52 * 600000 + 150000;  // 52.25
  r.lonRaw = 4 * 600000 + 300000;   // 4.5
  r.sogRaw = 123;
  r.cogRaw = 2245;
  r.heading = 215;
  const std::string vdo = Type1Sentence(r, "VDO");
  ASSERT_EQ(link.Command(vdo), nmeaVDO) << vdo;

  EXPECT_EQ(link.ParseNMEA(vdo), 0);
  EXPECT_EQ(rec.Names(), (Names{"OnLog", "OnAfterProcessed"}));  // no target, no pump
  EXPECT_EQ(rec.Logs(), Names{"Processed !AIVDO"});
  EXPECT_EQ(link.DateTime(), clock.Now());
  EXPECT_EQ(link.fOldNMEADateTime, clock.Now());
  EXPECT_EQ(link.Lat(), 52.25);
  EXPECT_EQ(link.Lng(), 4.5);
  EXPECT_NEAR(link.Speed(), 12.3, 1e-9);
  EXPECT_NEAR(link.Course(), 224.5, 1e-9);
  EXPECT_EQ(link.Heading(), 215.0);
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{true, true, true, true, false}));
  EXPECT_EQ(link.fOldLat, 52.25);

  // The same report again keeps the changes it found the first time; one tick publishes them.
  EXPECT_EQ(link.ParseNMEA(vdo), 0);
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{true, true, true, true, false}));
  rec.Clear();
  Tick();
  EXPECT_EQ(rec.Only({"OnPositionChange", "OnSpeedChange", "OnCourseChange", "OnHeadingChange"}),
            (Names{"OnPositionChange", "OnSpeedChange", "OnCourseChange", "OnHeadingChange"}));
  EXPECT_EQ(rec.Named("OnPositionChange")[0].values,
            (std::vector<double>{clock.Now(), 52.25, 4.5}));
  EXPECT_EQ(link.ParseNMEA(vdo), 0);
  rec.Clear();
  Tick();
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(AISTest, AVDOHeadingFallsBackToTheCourseThenStays) {
  Type1Report r;
  r.heading = 511;
  ASSERT_EQ(link.ParseNMEA(Type1Sentence(r, "VDO")), 0);
  EXPECT_NEAR(link.Heading(), 224.5, 1e-9);

  // Neither heading nor course: the heading stays, the course is derived from the positions.
  ASSERT_EQ(link.ParseNMEA(Gga("110000.00", "0000.0000", "00100.0000")), 0);
  r = {};
  r.latRaw = 0;
  r.lonRaw = 2 * 600000;
  r.heading = 511;
  r.cogRaw = 3600;
  ASSERT_EQ(link.ParseNMEA(Type1Sentence(r, "VDO")), 0);
  EXPECT_NEAR(link.Heading(), 224.5, 1e-9);
  EXPECT_NEAR(link.Course(), 90.0, 1e-6);
}

// A report without a position (types 4, 5, 24, or a type 1 from a transponder without a fix nor
// course, speed or heading) sets the time and nothing else: course and speed are not derived from
// the old position against itself, which would reset them to 0.
TEST_F(AISTest, AVDOReportWithoutPositionLeavesPositionSpeedAndCourse) {
  struct {
    const char* what;
    std::vector<std::string> sentences;
  } const cases[] = {
      {"type 5", {AsVDO(kType5Part1), AsVDO(kType5Part2)}},
      {"type 24 part A", {AsVDO(kType24A)}},
      {"type 24 part B", {AsVDO(kType24B)}},
      {"type 1 without a fix", {Type1Sentence(NoFixReport(), "VDO")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NMEABuffer.clear();
    TestLink fresh;
    // The second's GGA after its RMC: it keeps the RMC's speed and course and commits the fix.
    ASSERT_EQ(fresh.ParseNMEA(Rmc("110000", "0000.0000", "00100.0000", "5.5", "84.4")), 0);
    ASSERT_EQ(fresh.ParseNMEA(Gga("110000.00", "0000.0000", "00100.0000")), 0);
    fresh.Timer.Trigger();
    const TDateTime rmcTime = fresh.DateTime();

    clock.Set(MakeDateTime(2024, 5, 17, 11, 30, 0));
    int result = 0;
    for (const auto& s : c.sentences) result = fresh.ParseNMEA(s);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fresh.DateTime(), clock.Now());
    EXPECT_EQ(fresh.Lat(), 0.0);
    EXPECT_EQ(fresh.Lng(), 1.0);
    EXPECT_EQ(fresh.Speed(), 5.5);
    EXPECT_EQ(fresh.Course(), 84.4);
    EXPECT_EQ(fresh.Heading(), 84.4);
    EXPECT_EQ(fresh.ChangeFlags(), (TestLink::Flags{false, false, false, false, false}));
    // The previous time stays with the previous position, so the next derived speed is right:
    // one degree east in the hour since the RMC, not in the half hour since the report.
    EXPECT_EQ(fresh.fOldNMEADateTime, rmcTime);
    ASSERT_EQ(fresh.ParseNMEA(Gga("120000.00", "0000.0000", "00200.0000")), 0);
    EXPECT_NEAR(fresh.Speed(), 60.0, 1e-6);
  }
}

// A transponder without a fix may still report course, speed or heading: each one it carries is
// taken, tested and flagged as from a full report; nothing is derived and the position stays.
TEST_F(AISTest, AVDOReportWithoutPositionStillTakesTheCourseSpeedAndHeadingItCarries) {
  struct {
    const char* what;
    uint32_t sogRaw, cogRaw, heading;
    double speed, course, shownHeading;
    TestLink::Flags flags;
  } const cases[] = {
      {"course and speed", 50, 1800, 511, 5.0, 180.0, 180.0, {false, false, true, true, false}},
      {"course only", 1023, 1800, 511, 5.5, 180.0, 180.0, {false, false, false, true, false}},
      {"speed only", 50, 3600, 511, 5.0, 84.4, 84.4, {false, false, true, false, false}},
      {"heading only", 1023, 3600, 200, 5.5, 84.4, 200.0, {false, false, false, false, false}},
      {"course, speed and heading",
       50,
       1800,
       200,
       5.0,
       180.0,
       200.0,
       {false, false, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLink fresh;
    EventRecorder heard(fresh);
    // The second's GGA after its RMC: it keeps the RMC's speed and course and commits the fix.
    ASSERT_EQ(fresh.ParseNMEA(Rmc("110000", "0000.0000", "00100.0000", "5.5", "84.4")), 0);
    ASSERT_EQ(fresh.ParseNMEA(Gga("110000.00", "0000.0000", "00100.0000")), 0);
    fresh.Timer.Trigger();
    const TDateTime rmcTime = fresh.DateTime();

    Type1Report r;
    r.latRaw = kNoLatRaw;
    r.lonRaw = kNoLonRaw;
    r.sogRaw = c.sogRaw;
    r.cogRaw = c.cogRaw;
    r.heading = c.heading;
    clock.Set(MakeDateTime(2024, 5, 17, 11, 30, 0));
    ASSERT_EQ(fresh.ParseNMEA(Type1Sentence(r, "VDO")), 0);
    EXPECT_EQ(fresh.Lat(), 0.0);
    EXPECT_EQ(fresh.Lng(), 1.0);
    EXPECT_NEAR(fresh.Speed(), c.speed, 1e-9);
    EXPECT_NEAR(fresh.Course(), c.course, 1e-9);
    EXPECT_NEAR(fresh.Heading(), c.shownHeading, 1e-9);
    EXPECT_EQ(fresh.ChangeFlags(), c.flags);
    EXPECT_NEAR(fresh.fOldSpeed, c.speed, 1e-9);
    EXPECT_NEAR(fresh.fOldCourse, c.course, 1e-9);
    EXPECT_EQ(fresh.fOldNMEADateTime, rmcTime);

    heard.Clear();
    fresh.Timer.Trigger();
    EXPECT_TRUE(heard.Named("OnPositionChange").empty());
    EXPECT_EQ(heard.Named("OnSpeedChange").size(), c.flags.speed ? 1u : 0u);
    ASSERT_EQ(heard.Named("OnCourseChange").size(), c.flags.course ? 1u : 0u);
    if (c.flags.course) {
      EXPECT_NEAR(heard.Named("OnCourseChange")[0].values[1], 180.0, 1e-9);
      EXPECT_EQ(heard.Named("OnCourseChange")[0].values[0], clock.Now());
    }
  }
}

}  // namespace
