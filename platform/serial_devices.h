#pragma once
// Which Linux device stands behind COM1..COM9.
//
// A ports folder pins names: a link named COM3 in it points at the device of COM3. The folder is
// $QUAYBENCH_PORTS_DIR, else ~/.config/quaybench/ports when that exists. A link whose device is
// gone is not listed. Without a ports folder, the system's serial devices take COM1 upwards in
// natural order of their paths (/dev/ttyACM0, /dev/ttyS0, /dev/ttyUSB0, ...).

#include <string>
#include <vector>

namespace SerialDevices {

struct Port {
  std::string name;    // "COM1" .. "COM9"
  std::string device;  // the path to open
};

// The listed ports, ascending by name.
std::vector<Port> List();
// The device path for a port name ("COM3"), or empty when no device stands behind it.
std::string DeviceFor(const std::string& aName);
// The ports folder in force, or empty when none.
std::string PortsDir();
// Overrides the ports folder (tests); an empty text restores the default rule.
void SetPortsDir(const std::string& aDir);

}  // namespace SerialDevices
