#pragma once
// What every link test shares: a link whose inner operations and fields the tests may reach, a
// recorder of its events in the order they fire, a pinned clock, and an empty ports folder so no
// test sees the machine's serial ports.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/navmath.h"
#include "link/datamodule_gps.h"
#include "serial_test_support.h"
#include "test_clock.h"

class TestLink : public TDataModuleGPS {
 public:
  using TDataModuleGPS::AnyInputLive;
  using TDataModuleGPS::Command;
  using TDataModuleGPS::DetectAvailablePorts;
  using TDataModuleGPS::IsValidBaudrate;
  using TDataModuleGPS::IsValidPort;
  using TDataModuleGPS::Log;
  using TDataModuleGPS::MarkNoPreviousFix;
  using TDataModuleGPS::ParseNMEA;

  using TDataModuleGPS::cDetectTimeOutMs;
  using TDataModuleGPS::ClientSocketError;
  using TDataModuleGPS::ClientSocketRead;
  using TDataModuleGPS::ComPortAISError;
  using TDataModuleGPS::ComPortAISRxChar;
  using TDataModuleGPS::ComPortGPSError;
  using TDataModuleGPS::ComPortGPSRxChar;
  using TDataModuleGPS::ComPortLineError;
  using TDataModuleGPS::DetectAISAt;
  using TDataModuleGPS::DetectAISAtPort;
  using TDataModuleGPS::DetectGPSAt;
  using TDataModuleGPS::DetectGPSAtPort;
  using TDataModuleGPS::fAISComPortErrorCode;
  using TDataModuleGPS::fAISDetected;
  using TDataModuleGPS::fAISDetecting;
  using TDataModuleGPS::fCancelDetection;
  using TDataModuleGPS::fDetectTimeOut;
  using TDataModuleGPS::fDetectWaits;
  using TDataModuleGPS::fGPSComPortErrorCode;
  using TDataModuleGPS::fGPSDetected;
  using TDataModuleGPS::fGPSDetecting;

  using TDataModuleGPS::fAISErrorEncountered;
  using TDataModuleGPS::fCourseChanged;
  using TDataModuleGPS::fGPSErrorEncountered;
  using TDataModuleGPS::fHeadingChanged;
  using TDataModuleGPS::fLatChanged;
  using TDataModuleGPS::fLngChanged;
  using TDataModuleGPS::fOldCourse;
  using TDataModuleGPS::fOldHeading;
  using TDataModuleGPS::fOldLat;
  using TDataModuleGPS::fOldLng;
  using TDataModuleGPS::fOldNMEADateTime;
  using TDataModuleGPS::fOldSpeed;
  using TDataModuleGPS::fPlayFile;
  using TDataModuleGPS::fPlayTimeDiff;
  using TDataModuleGPS::fSpeedChanged;
  using TDataModuleGPS::fTCPComPortErrorCode;
  using TDataModuleGPS::fTCPConnected;
  using TDataModuleGPS::fTCPConnecting;
  using TDataModuleGPS::fTCPErrorEncountered;
  using TDataModuleGPS::fUseHeading;

  // The five change flags as one value, for whole comparisons.
  struct Flags {
    bool lat, lng, speed, course, heading;
    bool operator==(const Flags&) const = default;
  };
  Flags ChangeFlags() const {
    return {fLatChanged, fLngChanged, fSpeedChanged, fCourseChanged, fHeadingChanged};
  }
};

std::ostream& operator<<(std::ostream& os, const TestLink::Flags& f);

// One event as the host saw it: its name, sender and arguments. Numbers in argument order; the
// text is the string argument (for OnLog, LogMsg at the time of the call).
struct RecordedEvent {
  std::string name;
  TObject* sender = nullptr;
  std::vector<double> values;
  std::string text;
};

// Attaches a handler to every event the link fires today and notes each call; also replaces the
// message pump. Pump::Noted notes it as "pump", so tests see where it runs and no real event is
// handled; Pump::Real handles the pending events and then calls OnPump, unnoted.
// Detaches everything again when it goes.
enum class Pump { Noted, Real };

class EventRecorder {
 public:
  explicit EventRecorder(TDataModuleGPS& aLink, Pump aPump = Pump::Noted);
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<std::string> Names() const;
  std::vector<RecordedEvent> Named(std::string_view aName) const;
  std::vector<std::string> Logs() const;
  // The names of the events among aNames, in order.
  std::vector<std::string> Only(const std::vector<std::string>& aNames) const;
  std::vector<TTarget> Targets() const { return m_targets; }
  void Clear();

  std::vector<RecordedEvent> events;
  std::function<void()> OnPump;  // Pump::Real only

 private:
  TDataModuleGPS& m_link;
  std::vector<TTarget> m_targets;
};

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() { NMEABuffer.clear(); }  // no fragment left over from another test

  PortsFolder ports;  // before the link: creation lists the ports
  PinnedClock clock{2024, 5, 17, 12, 0, 0};
  TestLink link;
  EventRecorder rec{link};

  void Tick() { link.Timer.Trigger(); }
};

// Sentences with chosen contents and a placeholder checksum, which nothing verifies.
std::string Gga(const std::string& aTime, const std::string& aLat, const std::string& aLng,
                const std::string& aNS = "N", const std::string& aEW = "E");
std::string Rmc(const std::string& aTime, const std::string& aLat, const std::string& aLng,
                const std::string& aSpeed, const std::string& aCourse,
                const std::string& aDate = "170524", const std::string& aStatus = "A");
std::string Hdt(const std::string& aHeading);
