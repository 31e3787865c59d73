// Which device stands behind COM1..COM9: the ports folder and the naming rule without one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <optional>

#include "platform/serial_devices.h"
#include "serial_test_support.h"

using SerialDevices::Port;

namespace {

// Resolves links to the real file, so the expected paths match the device that List and DeviceFor
// report for each link.
std::string canonical(const std::string& aPath) {
  return QFileInfo(QString::fromStdString(aPath)).canonicalFilePath().toStdString();
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // The old value is saved before the change, so the destructor can put back exactly what was
  // there; an empty aValue unsets the variable.
  ScopedEnv(const char* aName, std::optional<std::string> aValue) : m_name(aName) {
    if (const char* old = std::getenv(aName)) m_old = old;
    if (aValue)
      ::setenv(aName, aValue->c_str(), 1);
    else
      ::unsetenv(aName);
  }
  // Restores the saved value, or unsets the variable if it was not set before.
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }

 private:
  const char* m_name;
  // Empty when the variable was unset at construction.
  std::optional<std::string> m_old;
};

}  // namespace

// Of the nine links, only three names are COM1..COM9 in upper case without padding and lead to a
// character device; the rest (dangling, plain file, COM10, lower case, leading zero, trailing
// space) and the COM6 folder are left out.
TEST(PortsFolder, ListsOnlyComNamesBehindCharacterDevices) {
  PortsFolder folder;
  Pty a, b;
  ASSERT_FALSE(a.SlavePath().empty());
  QFile plain(QString::fromStdString(folder.PathOf("plain")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  ASSERT_TRUE(QDir(QString::fromStdString(folder.Path())).mkdir("COM6"));

  ASSERT_TRUE(folder.Link("COM3", a.SlavePath()));
  ASSERT_TRUE(folder.Link("COM1", b.SlavePath()));
  ASSERT_TRUE(folder.Link("COM2", folder.PathOf("gone")));   // dangling
  ASSERT_TRUE(folder.Link("COM4", folder.PathOf("plain")));  // not a device
  ASSERT_TRUE(folder.Link("COM5", "/dev/null"));             // a character device, if no tty
  ASSERT_TRUE(folder.Link("COM10", a.SlavePath()));
  ASSERT_TRUE(folder.Link("com7", a.SlavePath()));
  ASSERT_TRUE(folder.Link("COM08", a.SlavePath()));
  ASSERT_TRUE(folder.Link("COM9 ", a.SlavePath()));

  // Expected in order of the COM number, with canonical paths; /dev/null is already canonical.
  const std::vector<Port> expected = {{"COM1", canonical(b.SlavePath())},
                                      {"COM3", canonical(a.SlavePath())},
                                      {"COM5", "/dev/null"}};
  EXPECT_EQ(SerialDevices::List(), expected);

  EXPECT_EQ(SerialDevices::DeviceFor("COM3"), canonical(a.SlavePath()));
  // A lookup ignores case, even though a lower-case name in the folder is not listed.
  EXPECT_EQ(SerialDevices::DeviceFor("com3"), canonical(a.SlavePath()));
  // Every name the list left out, and names out of range or malformed, give an empty path.
  for (const char* name : {"COM2", "COM4", "COM6", "COM7", "COM8", "COM10", "COM0", "", "COM"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SerialDevices::DeviceFor(name), "");
  }
}

// Nothing is cached: each List call sees links added or removed since the last one.
TEST(PortsFolder, IsReadAfreshOnEveryCall) {
  PortsFolder folder;
  Pty pty;
  EXPECT_TRUE(SerialDevices::List().empty());
  ASSERT_TRUE(folder.Link("COM2", pty.SlavePath()));
  EXPECT_EQ(SerialDevices::List().size(), 1u);
  ASSERT_TRUE(folder.Remove("COM2"));
  EXPECT_TRUE(SerialDevices::List().empty());
}

TEST(PortsFolder, RuleOfWhichFolderIsInForce) {
  PortsFolder folder;  // keeps the layer away from the real ports after this test
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath(".config/quaybench/ports"));
  const std::string homePorts = home.path().toStdString() + "/.config/quaybench/ports";
  QTemporaryDir emptyHome;

  struct Row {
    const char* what;
    std::string override;
    std::optional<std::string> env;
    std::string home;
    std::string expected;
  };
  // Rows in order of precedence: override, then the variable even if its folder does not exist,
  // then the ports folder under HOME only if it exists, else nothing.
  const Row rows[] = {
      {"the override wins", "/tmp/o", "/tmp/e", home.path().toStdString(), "/tmp/o"},
      {"then the variable, existing or not", "", "/tmp/e", home.path().toStdString(), "/tmp/e"},
      {"an empty variable counts as unset", "", "", home.path().toStdString(), homePorts},
      {"then the folder in the home", "", std::nullopt, home.path().toStdString(), homePorts},
      {"else none", "", std::nullopt, emptyHome.path().toStdString(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Both guards end with each row, so every row starts from the environment the test began with.
    ScopedEnv env("QUAYBENCH_PORTS_DIR", row.env);
    ScopedEnv homeEnv("HOME", row.home);
    SerialDevices::SetPortsDir(row.override);
    EXPECT_EQ(SerialDevices::PortsDir(), row.expected);
  }
  // Points the layer back at the test folder, so no later test reads the last row's setting.
  SerialDevices::SetPortsDir(folder.Path());
}

TEST(SystemDevices, TakeComNamesInNaturalOrderOfTheirPaths) {
  // Twelve paths with one duplicate leave eleven; in natural order ttyUSB0 and ttyUSB1 come last
  // and fall past COM9.
  const std::vector<Port> named = SerialDevices::NameSystemDevices(
      {"/dev/ttyUSB0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2",
       "/dev/ttyS1", "/dev/ttyUSB1", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6"});
  const std::vector<Port> expected = {
      {"COM1", "/dev/ttyACM0"}, {"COM2", "/dev/ttyS0"}, {"COM3", "/dev/ttyS1"},
      {"COM4", "/dev/ttyS2"},   {"COM5", "/dev/ttyS3"}, {"COM6", "/dev/ttyS4"},
      {"COM7", "/dev/ttyS5"},   {"COM8", "/dev/ttyS6"}, {"COM9", "/dev/ttyS10"},
  };
  EXPECT_EQ(named, expected) << "duplicates once, nothing past COM9";
  EXPECT_TRUE(SerialDevices::NameSystemDevices({}).empty());
}

TEST(SystemDevices, NaturalOrder) {
  struct Row {
    const char* a;
    const char* b;
    bool less;
  };
  // Digit runs compare by value (007 is below 10), a bare prefix sorts first, and runs longer than
  // a 64-bit integer still compare correctly.
  const Row rows[] = {
      {"ttyS2", "ttyS10", true},  {"ttyS10", "ttyS2", false},
      {"ttyS9", "ttyS9", false},  {"ttyACM0", "ttyS0", true},
      {"ttyS0", "ttyUSB0", true}, {"ttyS007", "ttyS10", true},
      {"ttyS", "ttyS0", true},    {"ttyS99999999999999999999", "ttyS100000000000000000000", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " < " + row.b);
    // A strict order: equal names give false.
    EXPECT_EQ(SerialDevices::NaturalLess(row.a, row.b), row.less);
  }
}
