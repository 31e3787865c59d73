// Track points and sentences made from positions.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <cmath>
#include <limits>

#include "link_fixture.h"

namespace {

using Names = std::vector<std::string>;
using Flags = TestLink::Flags;

// The fixture closes the client socket and clears the global gProcessMouseAsNMEA on teardown,
// because some tests open the socket or set that flag.
class InputsTest : public LinkTest {
 protected:
  ~InputsTest() override {
    link.ClientSocket.Close();
    gProcessMouseAsNMEA = false;
  }
  // The sentence made from the position, as the host saw it.
  std::string Made(double aLat, double aLng) {
    rec.Clear();
    link.ProcessAsNMEA(aLat, aLng, nmeaGGA);
    const auto received = rec.Named("OnNMEAReceived");
    return received.empty() ? std::string() : received.back().text;
  }
};

// The time that made sentences and track points are expected to carry in these tests.
const TDateTime kNoon = MakeDateTime(2024, 5, 17, 12, 0, 0);

// --- track points ----------------------------------------------------------------------------

TEST_F(InputsTest, APointBeforeTrackingStartsIsRefused) {
  // Before Tracking_Start the state is not gpsTrackProcessing, so the point is refused with only a
  // log, and the fix and its change flags stay untouched.
  link.ProcessPoint(kNoon, 52.1, 4.3, 90, 5);
  EXPECT_EQ(rec.Names(), (Names{"OnLog"}));
  EXPECT_EQ(link.LogMsg(), "Unable to process trackpoint: not in gpsTrackProcessing state");
  EXPECT_EQ(link.Lat(), 0.0);
  EXPECT_EQ(link.DateTime(), 0.0);
  EXPECT_EQ(link.ChangeFlags(), (Flags{false, false, false, false, false}));
}

TEST_F(InputsTest, TrackPointsGoStraightIntoTheFixAndArePublishedAtOnce) {
  link.Tracking_Start();
  EXPECT_EQ(rec.Names(), (Names{"OnBeforeTracking", "OnGPSStateChange"}));
  EXPECT_EQ(link.GPSState(), gpsTrackProcessing);
  EXPECT_EQ(link.Timer.Interval(), cIntervalTrackPlayback);
  EXPECT_TRUE(link.Timer.Enabled());
  EXPECT_EQ(link.fOldCourse, cUnassignedValue);

  rec.Clear();
  link.ProcessPoint(kNoon, 52.1, 4.3, 90, 5);
  EXPECT_EQ(rec.Logs(), (Names{"Processed trackpoint"}));
  // The first point flags four changes: the position, speed, course and heading, since the given
  // course also sets the heading, as the last event's values 90, 90 show.
  EXPECT_EQ(link.ChangeFlags(), (Flags{true, true, true, true, false}));
  EXPECT_EQ(link.fOldNMEADateTime, kNoon);
  rec.Clear();
  Tick();
  // One tick publishes each flagged change, each followed by its own OnGPSChange.
  EXPECT_EQ(rec.Names(),
            (Names{"OnPositionChange", "OnGPSChange", "OnSpeedChange", "OnGPSChange",
                   "OnCourseChange", "OnGPSChange", "OnHeadingChange", "OnGPSChange"}));
  EXPECT_EQ(rec.events.back().values, (std::vector<double>{kNoon, 52.1, 4.3, 5, 90, 90}));

  // A change stays flagged until a tick publishes it: the same point again, or a speed that
  // changes and changes back, is published once, with the speed the fix holds then.
  const TDateTime later = kNoon + 1.0 / 86400;
  link.ProcessPoint(later, 52.1, 4.3, 90, 6);
  // Only the speed changed, from 5 to 6, so only the third flag is set.
  EXPECT_EQ(link.ChangeFlags(), (Flags{false, false, true, false, false}));
  link.ProcessPoint(later, 52.1, 4.3, 90, 6);
  EXPECT_EQ(link.ChangeFlags(), (Flags{false, false, true, false, false}));
  link.ProcessPoint(later, 52.1, 4.3, 90, 7);
  link.ProcessPoint(later, 52.1, 4.3, 90, 6);
  // The speed went to 7 and back to 6; the flag stays set and the fix holds the latest value.
  EXPECT_EQ(link.fOldSpeed, 6.0);
  rec.Clear();
  Tick();
  EXPECT_EQ(rec.Names(), (Names{"OnSpeedChange", "OnGPSChange"}));
  EXPECT_EQ(rec.events[0].values, (std::vector<double>{later, 6}));
  EXPECT_EQ(link.ChangeFlags(), (Flags{false, false, false, false, false}));

  rec.Clear();
  // Tracking_Stop restores the default interval but leaves the state at gpsTrackProcessing, so
  // points are still accepted afterward.
  link.Tracking_Stop();
  EXPECT_EQ(rec.Names(), (Names{"OnAfterTracking"}));
  EXPECT_EQ(link.GPSState(), gpsTrackProcessing);
  EXPECT_EQ(link.Timer.Interval(), cIntervalDefault);
  EXPECT_TRUE(link.Timer.Enabled());
  link.ProcessPoint(later, 52.2, 4.3, 90, 6);
  EXPECT_EQ(link.LogMsg(), "Processed trackpoint");
  // Only the latitude moved, from 52.1 to 52.2, so only the position is flagged.
  EXPECT_EQ(link.ChangeFlags(), (Flags{true, false, false, false, false}));
}

// --- sentences made from positions -----------------------------------------------------------

TEST_F(InputsTest, APositionBecomesAGGASentenceThatReadsBackToIt) {
  // 59.99999 minutes print as 60.0000 at four decimals, so the minutes carry into the degrees: 52°
  // 59.99999' becomes "5300.0000".
  const double carry = 52 + 59.99999 / 60;  // minutes that round up to the next degree
  struct {
    double lat, lng;
    const char *latPiece, *ns, *lngPiece, *ew;
  } const cases[] = {
      {52.3456, 4.9, "5220.7360", "N", "00454.0000", "E"},
      {-33.8568, 151.2153, "3351.4080", "S", "15112.9180", "E"},
      {52.0833333, -4.9, "5205.0000", "N", "00454.0000", "W"},
      {0, 0, "0000.0000", "N", "00000.0000", "E"},
      {carry, -(127 + 59.99999 / 60), "5300.0000", "N", "12800.0000", "W"},
      {-0.05, 0.0001, "0003.0000", "S", "00000.0060", "E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lng);
    const std::string expected = std::string("$GPGGA, 120000.00, ") + c.latPiece + ", " + c.ns +
                                 ", " + c.lngPiece + ", " + c.ew +
                                 ", 1, 05, 2.87, 160.00, M, -21.3213, M, ,*73";
    EXPECT_EQ(Made(c.lat, c.lng), expected);
    EXPECT_EQ(rec.Logs(), (Names{"Processed $--GGA"}));
    // The sentence, parsed back, gives the position again to within 1e-6 degrees.
    EXPECT_NEAR(link.Lat(), c.lat, 1e-6);
    EXPECT_NEAR(link.Lng(), c.lng, 1e-6);
    EXPECT_EQ(link.DateTime(), kNoon);
  }
}

TEST_F(InputsTest, TheTimePieceIsOneReadingOfTheClockWithItsHundredthsCut) {
  // 3 s and 47 ms: the sentence shows 03.04, and the fix reads back 40 ms, so both come from one
  // clock reading cut to hundredths.
  clock.Set(MakeDateTime(2024, 5, 17, 9, 5, 3, 47));
  EXPECT_TRUE(Made(52, 4).starts_with("$GPGGA, 090503.04, "));
  EXPECT_EQ(link.DateTime(), MakeDateTime(2024, 5, 17, 9, 5, 3, 40));
}

TEST_F(InputsTest, AMadeSentenceIsParsedBeforeItIsReported) {
  const std::string sentence = Made(52.1, 4.3);
  // The made sentence is parsed, as OnAfterProcessed shows, before the host is told of it with
  // OnNMEAReceived.
  EXPECT_EQ(rec.Only({"OnAfterProcessed", "OnNMEAReceived"}),
            (Names{"OnAfterProcessed", "OnNMEAReceived"}));
  EXPECT_EQ(rec.Named("OnAfterProcessed")[0].text, sentence);
}

TEST_F(InputsTest, OnlyAFiniteGGAPositionIsMadeIntoASentence) {
  // An RMC request makes nothing, not even a log line.
  link.ProcessAsNMEA(52.1, 4.3, nmeaRMC);
  EXPECT_TRUE(rec.events.empty());

  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // NaN and the infinities are refused, and so are the last two, which lie just outside the range
  // of a 32-bit signed int.
  const std::pair<double, double> refused[] = {
      {kNaN, 4.3}, {52.1, kInf}, {-kInf, 4.3}, {3e9, 4.3}, {52.1, -2147483648.5}};
  for (const auto& [lat, lng] : refused) {
    SCOPED_TRACE(testing::Message() << lat << ", " << lng);
    rec.Clear();
    link.ProcessAsNMEA(lat, lng, nmeaGGA);
    EXPECT_EQ(rec.Names(), (Names{"OnLog"}));
    EXPECT_EQ(link.LogMsg(), "Unable to process position: not a finite position");
    EXPECT_EQ(link.Lat(), 0.0);
  }
}

TEST_F(InputsTest, ThePositionModeHoldsTheGPSSideAtPlayingAndShiftsMadeTimes) {
  // With a detection running and the timer off, the checks below show that the mode cancels the
  // detection and turns the timer on.
  link.fGPSDetecting = true;
  link.Timer.SetEnabled(false);
  link.fPlayTimeDiff = 1.0 / 24;  // left by an earlier playback

  link.ProcessAsNMEA(true);
  // Entering the mode first stops the GPS side and then sets it to playing.
  EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange", "OnAfterStopGPS", "OnLog", "OnGPSStateChange",
                                "OnBeforePlay"}));
  EXPECT_EQ(rec.Logs(), (Names{"GPS Stopped"}));
  EXPECT_EQ(link.GPSState(), gpsPlaying);
  EXPECT_TRUE(gProcessMouseAsNMEA);
  EXPECT_TRUE(link.fCancelDetection);
  EXPECT_TRUE(link.Timer.Enabled());
  link.fGPSDetecting = false;

  Made(52.1, 4.3);
  // Made times are shifted by fPlayTimeDiff: 1/24 of a day is one hour, checked to within one
  // millisecond.
  EXPECT_NEAR(link.DateTime(), kNoon + 1.0 / 24, 1.0 / 86400000);

  // Leaving the mode keeps the timer on only while the TCP client is still in use.
  for (const bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "TCP client in use" : "nothing else");
    QTcpServer server;
    if (tcp) {
      ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
      link.ClientSocket.SetHost("127.0.0.1");
      link.ClientSocket.SetPort(server.serverPort());
      link.ClientSocket.Open();
    }
    // The mode is entered again in each row, so the row can check the exit.
    link.ProcessAsNMEA(true);
    rec.Clear();
    link.ProcessAsNMEA(false);
    EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange", "OnAfterPlay"}));
    EXPECT_EQ(link.GPSState(), gpsDisconnected);
    EXPECT_FALSE(gProcessMouseAsNMEA);
    EXPECT_EQ(link.Timer.Enabled(), tcp);
    link.ClientSocket.Close();
  }
}

}  // namespace
