// Real receivers' recordings through the link: after each second the host holds that second's
// position and, where the receiver sent an RMC, the RMC's speed and course.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "link_fixture.h"

namespace {

using Lines = std::vector<std::string>;

std::string Trim(const std::string& aText) {
  std::size_t b = 0, e = aText.size();
  while (b < e && static_cast<unsigned char>(aText[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(aText[e - 1]) <= 32) --e;
  return aText.substr(b, e - b);
}

Lines Split(const std::string& aLine) {
  Lines fields(1);
  for (const char c : aLine) {
    if (c == ',')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// "ddmm.mmmm" and its hemisphere letter; empty is 0, as the link reads it.
double Degrees(const std::string& aValue, const std::string& aHemisphere) {
  if (aValue.empty()) return 0.0;
  const double v = std::stod(aValue);
  const double degrees = std::trunc(v / 100);
  const double value = degrees + (v - degrees * 100) / 60;
  return aHemisphere == "S" || aHemisphere == "W" ? -value : value;
}

// A speed or course the receiver reported; empty or exactly 0 is derived by the link.
std::optional<double> Reported(const std::string& aValue) {
  if (aValue.empty() || std::stod(aValue) == 0) return std::nullopt;
  return std::stod(aValue);
}

// What one GGA or RMC says, read here without the link's converters.
struct Report {
  std::string second;  // the time field
  double lat = 0, lng = 0;
  bool rmc = false;
  std::optional<double> speed, course;
};

std::optional<Report> Read(const std::string& aLine) {
  const Lines f = Split(aLine);
  const std::string& address = f[0];
  const auto is = [&](const char* kind) {
    return address.size() == 6 && address[0] == '$' && address.substr(3) == kind;
  };
  if (is("GGA") && f.size() == 15)
    return Report{f[1], Degrees(f[2], f[3]), Degrees(f[4], f[5]), false, {}, {}};
  if (is("RMC") && f.size() >= 12 && f.size() <= 14)
    return Report{f[1], Degrees(f[3], f[4]), Degrees(f[5], f[6]),
                  true, Reported(f[7]),      Reported(f[8])};
  return std::nullopt;
}

// Follows a recording second by second and checks what the host holds after each one.
class Seconds {
 public:
  explicit Seconds(EventRecorder& aHeard) : m_heard(aHeard) {}

  // Before aLine is processed: a GGA or RMC of another second ends the running one.
  bool Ends(const std::string& aLine) const {
    const auto r = Read(aLine);
    return r && m_open && r->second != m_last.second;
  }
  // After aLine is processed.
  void Take(const std::string& aLine) {
    const auto r = Read(aLine);
    if (!r) return;
    if (!m_open) m_rmc.reset();
    m_open = true;
    m_last = *r;
    if (r->rmc) m_rmc = *r;
  }
  // After the tick that ends the second.
  void Check(int aLineNumber) {
    ASSERT_TRUE(m_open);
    m_open = false;
    ++m_checked;
    const auto published = m_heard.Named("OnGPSChange");
    if (!published.empty()) m_shown = published.back().values;
    m_heard.Clear();  // a long recording's events would pile up
    const double lat = m_shown[1], lng = m_shown[2], speed = m_shown[3], course = m_shown[4];
    SCOPED_TRACE("second " + m_last.second + ", before line " + std::to_string(aLineNumber));
    EXPECT_NEAR(lat, m_last.lat, 1e-9);
    EXPECT_NEAR(lng, m_last.lng, 1e-9);
    if (!m_rmc) return;
    ++m_withRMC;
    if (m_rmc->speed) {
      EXPECT_NEAR(speed, *m_rmc->speed, 1e-9);
    }
    if (m_rmc->course) {
      EXPECT_NEAR(course, *m_rmc->course, 1e-9);
    }
  }
  bool Open() const { return m_open; }
  int Checked() const { return m_checked; }
  int WithRMC() const { return m_withRMC; }

 private:
  EventRecorder& m_heard;
  bool m_open = false;
  Report m_last;
  std::optional<Report> m_rmc;
  std::vector<double> m_shown = std::vector<double>(6, 0.0);  // as OnGPSChange; a new link's fix
  int m_checked = 0, m_withRMC = 0;
};

class RecordingTest : public LinkTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    const std::string dir = ReceiverRecordingsDir();
    if (dir.empty()) GTEST_SKIP() << "the receivers' recordings are not beside the checkout";
    path = (std::filesystem::path(dir) / GetParam()).string();
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    for (std::string line; std::getline(in, line);) lines.push_back(Trim(line));
    ASSERT_FALSE(lines.empty());
  }

  // Hands lines[aFrom..] over one by one, with a tick after each second.
  void Replay(Seconds& aSeconds, std::size_t aFrom,
              const std::function<void(const std::string&)>& aProcess) {
    for (std::size_t i = aFrom; i < lines.size(); ++i) {
      if (aSeconds.Ends(lines[i])) {
        Tick();
        aSeconds.Check(static_cast<int>(i) + 1);
      }
      aProcess(lines[i]);
      aSeconds.Take(lines[i]);
    }
    if (aSeconds.Open()) {
      Tick();
      aSeconds.Check(static_cast<int>(lines.size()));
    }
    EXPECT_GT(aSeconds.WithRMC(), 3);
  }

  std::string path;
  Lines lines;
};

TEST_P(RecordingTest, SentenceBySentence) {
  Seconds seconds(rec);
  Replay(seconds, 0, [&](const std::string& line) { link.ParseNMEA(line); });
}

TEST_P(RecordingTest, PlayedBack) {
  link.Play(path, 100, 0);
  ASSERT_EQ(link.GPSState(), gpsPlaying);
  // The warm-up processed the first line that processes; each pace tick plays the next line.
  const auto warmUp = rec.Named("OnAfterProcessed");
  ASSERT_EQ(warmUp.size(), 1u);
  std::size_t next = 0;
  while (next < lines.size() && lines[next] != warmUp[0].text) ++next;
  ASSERT_LT(next, lines.size());
  Seconds seconds(rec);
  seconds.Take(lines[next]);
  Replay(seconds, next + 1, [&](const std::string& line) {
    rec.Clear();  // what the last tick published is taken already
    link.timerSimulate.Trigger();
    const auto played = rec.Named("OnNMEAReceived");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].text, line);
  });
}

INSTANTIATE_TEST_SUITE_P(Receivers, RecordingTest,
                         ::testing::Values("bt451.log", "ublox-neo-m9n-nmea.log",
                                           "bundg_zeus_9.log"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A recording of another day, each second's RMC before its GGA: the GGA carries no date, so a
// speed derived from it would run over years.
TEST_F(LinkTest, APlaybackOfAnOldRecordingShowsTheRMCsSpeedAndCourse) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("old-recording.nmea").toStdString();
  {
    std::ofstream out(file, std::ios::binary);
    for (int s = 0; s < 3; ++s) {
      const std::string time = "14330" + std::to_string(s) + ".00";
      const std::string lat = "5546.8" + std::to_string(3 - s) + "000";
      out << Rmc(time, lat, "02334.72123", "30.3" + std::to_string(s), "221.1" + std::to_string(s),
                 "091209")
          << "\r\n"
          << Gga(time, lat, "02334.72123") << "\r\n";
    }
  }
  link.Play(file, 100, 0);  // the first RMC is the warm-up
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    if (s > 0) link.timerSimulate.Trigger();  // the RMC
    link.timerSimulate.Trigger();             // the GGA
    Tick();
    const auto published = rec.Named("OnGPSChange");
    ASSERT_FALSE(published.empty());
    EXPECT_NEAR(published.back().values[3], 30.30 + s / 100.0, 1e-9);
    EXPECT_NEAR(published.back().values[4], 221.10 + s / 100.0, 1e-9);
  }
}

}  // namespace
