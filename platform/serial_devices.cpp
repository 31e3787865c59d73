/*
 * Maps the names COM1 to COM9 to Linux device paths in one of two ways, chosen afresh on every
 * call by PortsDir. With a ports folder, each name's entry is probed and kept only when it
 * resolves to a character device. Without one, Qt's serial port enumeration is numbered in
 * NaturalLess order. List gives every name at once, while DeviceFor answers for one name. The only
 * shared state is the folder override that SetPortsDir writes and PortsDir reads.
 */
#include "platform/serial_devices.h"

#include <sys/stat.h>

#include <QSerialPortInfo>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace SerialDevices {
namespace {

constexpr int kMaxPorts = 9;

// A function-local static is made on first use, so the override exists before any caller reads it.
std::string& overrideDir() {
  static std::string dir;
  return dir;
}

bool isDirectory(const std::string& aPath) {
  struct stat st {};
  return ::stat(aPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The canonical path of a character device behind aPath, following links.
std::optional<std::string> characterDevice(const std::string& aPath) {
  struct stat st {};
  // stat follows links, so a dangling link fails here, and a link to a plain file, folder or pipe
  // fails the type check.
  if (::stat(aPath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  char resolved[PATH_MAX];
  if (::realpath(aPath.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

std::string comName(int aNumber) { return "COM" + std::to_string(aNumber); }

// 1..9 for "COM1".."COM9" (any letter case), else 0.
int comNumber(const std::string& aName) {
  // "COM10" has five characters and gives 0, as does "COM0"; "com3" gives 3.
  if (aName.size() != 4) return 0;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(aName[i])) != "COM"[i]) return 0;
  return (aName[3] >= '1' && aName[3] <= '9') ? aName[3] - '0' : 0;
}

std::vector<Port> listFolder(const std::string& aDir) {
  std::vector<Port> ports;
  // Entries are probed by name, not read from the folder, so other entries are ignored and the
  // result comes out ascending by name.
  for (int n = 1; n <= kMaxPorts; ++n) {
    if (auto device = characterDevice(aDir + "/" + comName(n)))
      ports.push_back({comName(n), *device});
  }
  return ports;
}

std::vector<Port> listSystem() {
  std::vector<std::string> paths;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    paths.push_back(info.systemLocation().toStdString());
  return NameSystemDevices(std::move(paths));
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Compare values without converting, so long runs cannot overflow.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Leading zeros are skipped but one digit is always kept, so "007" compares as "7" and "000"
      // as "0". A longer run is then the larger value, and runs of equal length compare digit by
      // digit. For "ttyS2" against "ttyS10", the runs "2" and "10" differ in length, so the first
      // is less.
      const std::string_view va(a.data() + si, ei - si), vb(b.data() + sj, ej - sj);
      if (va.size() != vb.size()) return va.size() < vb.size();
      if (va != vb) return va < vb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  // One string ran out, and the one with less left sorts first: "ttyS" comes before "ttyS0".
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  // Breaking ties by byte order makes two paths equivalent only when they are identical, so
  // duplicates end up side by side for unique below.
  return a < b;  // equal in natural order ("ttyS01" vs "ttyS1"): any fixed tie-break
}

std::vector<Port> NameSystemDevices(std::vector<std::string> aDevicePaths) {
  std::sort(aDevicePaths.begin(), aDevicePaths.end(), NaturalLess);
  // Without this erase, one device listed twice would take two names.
  aDevicePaths.erase(std::unique(aDevicePaths.begin(), aDevicePaths.end()), aDevicePaths.end());
  std::vector<Port> ports;
  for (size_t i = 0; i < aDevicePaths.size() && i < kMaxPorts; ++i)
    ports.push_back({comName(static_cast<int>(i) + 1), aDevicePaths[i]});
  return ports;
}

std::string PortsDir() {
  if (!overrideDir().empty()) return overrideDir();
  if (const char* env = std::getenv("QUAYBENCH_PORTS_DIR"); env != nullptr && *env != '\0')
    return env;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const std::string dir = std::string(home) + "/.config/quaybench/ports";
    if (isDirectory(dir)) return dir;
  }
  // An empty result makes List and DeviceFor fall back to Qt's enumeration.
  return {};
}

void SetPortsDir(const std::string& aDir) { overrideDir() = aDir; }

std::vector<Port> List() {
  const std::string dir = PortsDir();
  return dir.empty() ? listSystem() : listFolder(dir);
}

std::string DeviceFor(const std::string& aName) {
  const int n = comNumber(aName);
  if (n == 0) return {};
  const std::string dir = PortsDir();
  // With a folder, only this name's entry is resolved. An entry that is missing or is no character
  // device gives an empty path.
  if (!dir.empty()) return characterDevice(dir + "/" + comName(n)).value_or(std::string());
  // Without a folder, the whole system is enumerated and named, because a device's name depends on
  // its position among all the others.
  for (const Port& port : listSystem())
    if (port.name == comName(n)) return port.device;
  return {};
}

}  // namespace SerialDevices
