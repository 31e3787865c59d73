#pragma once
// Which Linux device stands behind COM1..COM9.
//
// A ports folder pins names: an entry named COM3 in it (normally a symbolic link) points at the
// device of COM3. The folder is the one set by SetPortsDir, else $QUAYBENCH_PORTS_DIR when that is
// set (whether or not it exists, so a configured folder never falls back to the real ports), else
// ~/.config/quaybench/ports when that exists. Only the names COM1..COM9 count, letter for letter.
// A port is listed only when its entry resolves to a character device: a dangling link (the device
// is gone) or a link to a plain file, a folder or a pipe is not available.
//
// Without a ports folder, the system's serial devices (QSerialPortInfo::availablePorts(), which
// lists real devices only) take COM1 upwards in natural order of their paths (/dev/ttyACM0,
// /dev/ttyS0, /dev/ttyS2, /dev/ttyS10, /dev/ttyUSB0, ...); devices past the ninth get no name.
// Qt's enumeration opens 8250 UARTs to probe them, so callers should not poll it needlessly.
//
// Nothing is cached: every call reads the folder or the system afresh.

#include <string>
#include <vector>

namespace SerialDevices {

struct Port {
  std::string name;    // "COM1" .. "COM9"
  std::string device;  // the path to open: the canonical path of the device
  bool operator==(const Port&) const = default;
};

// The listed ports, ascending by name.
std::vector<Port> List();
// The device path for a port name ("COM3"; "com3" too), or empty when no device stands behind it.
std::string DeviceFor(const std::string& aName);
// The ports folder in force, or empty when none.
std::string PortsDir();
// Overrides the ports folder (tests); an empty text restores the default rule.
void SetPortsDir(const std::string& aDir);

// The naming rule without a ports folder, applied to a list of device paths in any order.
std::vector<Port> NameSystemDevices(std::vector<std::string> aDevicePaths);
// Natural order of paths: runs of digits compare by their value ("ttyS2" < "ttyS10").
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace SerialDevices
