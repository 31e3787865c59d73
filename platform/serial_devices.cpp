#include "platform/serial_devices.h"
namespace SerialDevices {
std::vector<Port> List() { return {}; }
std::string DeviceFor(const std::string&) { return {}; }
std::string PortsDir() { return {}; }
void SetPortsDir(const std::string&) {}
}  // namespace SerialDevices
