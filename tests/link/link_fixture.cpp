/*
 * Hooks every event handler of a link and the application's message pump, appending one
 * RecordedEvent per call in firing order, and builds NMEA sentences with fixed tails. Each handler
 * forwards to one shared note lambda that captures the recorder, so the destructor detaches the
 * pump hook and every handler it set.
 */
#include "link_fixture.h"

#include <QCoreApplication>
#include <algorithm>
#include <ostream>

#include "platform/application.h"

// Prints the five change flags, so a failed Flags comparison in a test shows both values.
std::ostream& operator<<(std::ostream& os, const TestLink::Flags& f) {
  return os << "{lat " << f.lat << ", lng " << f.lng << ", speed " << f.speed << ", course "
            << f.course << ", heading " << f.heading << "}";
}

EventRecorder::EventRecorder(TDataModuleGPS& aLink, Pump aPump) : m_link(aLink) {
  // Shared by every handler below; it captures this, which is why the destructor must reset every
  // handler before the recorder goes.
  auto note = [this](std::string name, TObject* sender, std::vector<double> values = {},
                     std::string text = {}) {
    events.push_back({std::move(name), sender, std::move(values), std::move(text)});
  };
  // LogMsg is read when the event fires, so the text is the message of that call, not a later one.
  aLink.OnLog = [note, &aLink](TObject* s) { note("OnLog", s, {}, aLink.LogMsg()); };
  aLink.OnGPSStateChange = [note](TObject* s, TGPSState v) {
    note("OnGPSStateChange", s, {double(v)});
  };
  aLink.OnAISStateChange = [note](TObject* s, TAISState v) {
    note("OnAISStateChange", s, {double(v)});
  };
  aLink.OnTCPStateChange = [note](TObject* s, TTCPState v) {
    note("OnTCPStateChange", s, {double(v)});
  };
  aLink.OnNMEAReceived = [note](TObject* s, std::string t) { note("OnNMEAReceived", s, {}, t); };
  aLink.OnAfterProcessed = [note](TObject* s, std::string t) {
    note("OnAfterProcessed", s, {}, t);
  };
  aLink.OnGPSChange = [note](TObject* s, TDateTime d, double lat, double lng, double speed,
                             double course, double heading) {
    note("OnGPSChange", s, {d, lat, lng, speed, course, heading});
  };
  aLink.OnPositionChange = [note](TObject* s, TDateTime d, double lat, double lng) {
    note("OnPositionChange", s, {d, lat, lng});
  };
  aLink.OnSpeedChange = [note](TObject* s, TDateTime d, double v) {
    note("OnSpeedChange", s, {d, v});
  };
  aLink.OnCourseChange = [note](TObject* s, TDateTime d, double v) {
    note("OnCourseChange", s, {d, v});
  };
  aLink.OnHeadingChange = [note](TObject* s, TDateTime d, double v) {
    note("OnHeadingChange", s, {d, v});
  };
  // Keeps the full target for Targets() and notes only its mmsi and time as numbers.
  aLink.OnTargetReceived = [this, note](TObject* s, const TTarget& t) {
    m_targets.push_back(t);
    note("OnTargetReceived", s, {double(t.mmsi), t.dattim});
  };
  aLink.OnGPSIndicatorChange = [note](TObject* s) { note("OnGPSIndicatorChange", s); };
  aLink.OnAISIndicatorChange = [note](TObject* s) { note("OnAISIndicatorChange", s); };
  aLink.OnTCPIndicatorChange = [note](TObject* s) { note("OnTCPIndicatorChange", s); };
  // Handlers of the plain TNotifyEvent type differ only in their name, so they are set through a
  // table of member pointers.
  struct Plain {
    const char* name;
    TNotifyEvent TDataModuleGPS::*event;
  };
  static constexpr Plain kPlain[] = {
      {"OnGPSDetecting", &TDataModuleGPS::OnGPSDetecting},
      {"OnGPSDetect", &TDataModuleGPS::OnGPSDetect},
      {"OnNoGPSDetect", &TDataModuleGPS::OnNoGPSDetect},
      {"OnAISDetecting", &TDataModuleGPS::OnAISDetecting},
      {"OnAISDetect", &TDataModuleGPS::OnAISDetect},
      {"OnNoAISDetect", &TDataModuleGPS::OnNoAISDetect},
      {"OnBeforeStartGPS", &TDataModuleGPS::OnBeforeStartGPS},
      {"OnAfterStopGPS", &TDataModuleGPS::OnAfterStopGPS},
      {"OnBeforeStartAIS", &TDataModuleGPS::OnBeforeStartAIS},
      {"OnAfterStopAIS", &TDataModuleGPS::OnAfterStopAIS},
      {"OnCommPortSignal", &TDataModuleGPS::OnCommPortSignal},
      {"OnPortLineError", &TDataModuleGPS::OnPortLineError},
      {"OnDeviceArrival", &TDataModuleGPS::OnDeviceArrival},
      {"OnDeviceRemoval", &TDataModuleGPS::OnDeviceRemoval},
      {"OnTCPLookUp", &TDataModuleGPS::OnTCPLookUp},
      {"OnTCPConnecting", &TDataModuleGPS::OnTCPConnecting},
      {"OnTCPConnected", &TDataModuleGPS::OnTCPConnected},
      {"OnTCPDisconnected", &TDataModuleGPS::OnTCPDisconnected},
      {"OnBeforeStartTCP", &TDataModuleGPS::OnBeforeStartTCP},
      {"OnAfterStopTCP", &TDataModuleGPS::OnAfterStopTCP},
      {"OnBeforePlay", &TDataModuleGPS::OnBeforePlay},
      {"OnAfterPlay", &TDataModuleGPS::OnAfterPlay},
      {"OnBeforeTracking", &TDataModuleGPS::OnBeforeTracking},
      {"OnAfterTracking", &TDataModuleGPS::OnAfterTracking},
  };
  for (const Plain& p : kPlain) {
    const std::string name = p.name;
    // Each handler gets its own copy of the name and is noted with no values or text.
    aLink.*p.event = [note, name](TObject* s) { note(name, s); };
  }
  aLink.OnGPSError = [note](TObject* s, int code, std::string msg) {
    note("OnGPSError", s, {double(code)}, msg);
  };
  aLink.OnAISError = [note](TObject* s, int code, std::string msg) {
    note("OnAISError", s, {double(code)}, msg);
  };
  aLink.OnTCPError = [note](TObject* s, int code, std::string msg) {
    note("OnTCPError", s, {double(code)}, msg);
  };
  // Noted records each pump as an event named pump with a null sender and handles nothing; Real
  // runs Qt's pending events and then the test's OnPump.
  if (aPump == Pump::Noted) {
    Application::SetProcessMessagesHook([note] { note("pump", nullptr); });
  } else {
    Application::SetProcessMessagesHook([this] {
      QCoreApplication::processEvents();
      if (OnPump) {
        // Called through a copy, since OnPump may assign a new function to itself while running,
        // which would otherwise destroy the callable in the middle of the call.
        auto onPump = OnPump;  // it may replace itself
        onPump();
      }
    });
  }
}

// Resets the pump hook and each handler set in the constructor, so the link never calls note on a
// destroyed recorder; any handler added there must also be cleared here.
EventRecorder::~EventRecorder() {
  Application::SetProcessMessagesHook({});
  m_link.OnLog = {};
  m_link.OnGPSStateChange = {};
  m_link.OnAISStateChange = {};
  m_link.OnTCPStateChange = {};
  m_link.OnNMEAReceived = {};
  m_link.OnAfterProcessed = {};
  m_link.OnGPSChange = {};
  m_link.OnPositionChange = {};
  m_link.OnSpeedChange = {};
  m_link.OnCourseChange = {};
  m_link.OnHeadingChange = {};
  m_link.OnTargetReceived = {};
  m_link.OnGPSIndicatorChange = {};
  m_link.OnAISIndicatorChange = {};
  m_link.OnTCPIndicatorChange = {};
  for (TNotifyEvent* e :
       {&m_link.OnGPSDetecting,   &m_link.OnGPSDetect,      &m_link.OnNoGPSDetect,
        &m_link.OnAISDetecting,   &m_link.OnAISDetect,      &m_link.OnNoAISDetect,
        &m_link.OnBeforeStartGPS, &m_link.OnAfterStopGPS,   &m_link.OnBeforeStartAIS,
        &m_link.OnAfterStopAIS,   &m_link.OnCommPortSignal, &m_link.OnPortLineError,
        &m_link.OnDeviceArrival,  &m_link.OnDeviceRemoval,  &m_link.OnTCPLookUp,
        &m_link.OnTCPConnecting,  &m_link.OnTCPConnected,   &m_link.OnTCPDisconnected,
        &m_link.OnBeforeStartTCP, &m_link.OnAfterStopTCP,   &m_link.OnBeforePlay,
        &m_link.OnAfterPlay,      &m_link.OnBeforeTracking, &m_link.OnAfterTracking})
    *e = {};
  m_link.OnGPSError = {};
  m_link.OnAISError = {};
  m_link.OnTCPError = {};
}

std::vector<std::string> EventRecorder::Names() const {
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.name);
  return names;
}

// Copies of the events whose name equals aName, in order; empty when none matches.
std::vector<RecordedEvent> EventRecorder::Named(std::string_view aName) const {
  std::vector<RecordedEvent> found;
  for (const auto& e : events)
    if (e.name == aName) found.push_back(e);
  return found;
}

// The text of every OnLog event, in order.
std::vector<std::string> EventRecorder::Logs() const {
  std::vector<std::string> lines;
  for (const auto& e : Named("OnLog")) lines.push_back(e.text);
  return lines;
}

// A filtered view in the same order as events, with duplicates kept: aNames {B} over events A, B,
// B gives {B, B}.
std::vector<std::string> EventRecorder::Only(const std::vector<std::string>& aNames) const {
  std::vector<std::string> names;
  for (const auto& e : events)
    if (std::find(aNames.begin(), aNames.end(), e.name) != aNames.end()) names.push_back(e.name);
  return names;
}

// Empties both the events and the targets, so Targets() and events stay in step after a reset.
void EventRecorder::Clear() {
  events.clear();
  m_targets.clear();
}

// Argument order differs from the sentence: aNS follows the latitude and aEW the longitude; fix
// quality, satellites and altitudes are fixed text, and the checksum after the star is not
// computed from the body.
std::string Gga(const std::string& aTime, const std::string& aLat, const std::string& aLng,
                const std::string& aNS, const std::string& aEW) {
  return "$GPGGA," + aTime + "," + aLat + "," + aNS + "," + aLng + "," + aEW +
         ",1,08,0.9,545.4,M,46.9,M,,*47";
}

// Hemispheres are always N and E here; aStatus goes right after the time, and a fixed magnetic
// variation field ends the sentence.
std::string Rmc(const std::string& aTime, const std::string& aLat, const std::string& aLng,
                const std::string& aSpeed, const std::string& aCourse, const std::string& aDate,
                const std::string& aStatus) {
  return "$GPRMC," + aTime + "," + aStatus + "," + aLat + ",N," + aLng + ",E," + aSpeed + "," +
         aCourse + "," + aDate + ",003.1,W*6A";
}

// A heading sentence with a true-heading marker and a fixed checksum.
std::string Hdt(const std::string& aHeading) { return "$HEHDT," + aHeading + ",T*03"; }
