// TIniFile over real files in a temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "platform/inifile.h"

namespace {

class IniFile : public ::testing::Test {
 protected:
  std::string path(const std::string& aName = "quaybench.ini") const {
    return m_dir.path().toStdString() + "/" + aName;
  }
  void put(const std::string& aText) { std::ofstream(path(), std::ios::binary) << aText; }
  std::string contents(const std::string& aName = "quaybench.ini") const {
    std::ifstream in(path(aName), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  mode_t modeOf(const std::string& aName = "quaybench.ini") const {
    struct stat st {};
    EXPECT_EQ(::stat(path(aName).c_str(), &st), 0) << aName;
    return st.st_mode & 07777;
  }
  // The folder's entries, hidden ones included, sorted; links and subfolders as names.
  std::vector<std::string> entries(const std::string& aSub = "") const {
    QDir dir(m_dir.path() + (aSub.empty() ? "" : "/" + QString::fromStdString(aSub)));
    std::vector<std::string> names;
    for (const QString& n :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      names.push_back(n.toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string linkOf(const std::string& aName) const {
    char target[4096] = {};
    const ssize_t n = ::readlink(path(aName).c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
  }
  QTemporaryDir m_dir;
};

}  // namespace

TEST_F(IniFile, ReadsValuesLiterally) {
  put("; a comment\r\n"
      "top=before any section\r\n"
      "[GPS]\r\n"
      "Port = COM3  \r\n"
      "rate=4800\r\n"
      "path=C:\\Temp\\x.nmea\r\n"
      "semi=a;b # c\r\n"
      "list=COM1,COM2\r\n"
      "quoted=\"COM1\"\r\n"
      "eq=a=b\r\n"
      "empty=\r\n"
      "noequals\r\n"
      ";port=COM9\r\n"
      "[ ais ]\n"
      "port=COM5\n"
      "[Wind Sensor]\n"
      "port=COM7\n"
      "[gps]\n"
      "port=COM8\n"
      "extra=late\n");
  const TIniFile ini(path());
  struct Row {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Row rows[] = {
      {"GPS", "port", "COM3"},
      {"gps", "PORT", "COM3"},
      {"GPS", "rate", "4800"},
      {"GPS", "path", "C:\\Temp\\x.nmea"},
      {"GPS", "semi", "a;b # c"},
      {"GPS", "list", "COM1,COM2"},
      {"GPS", "quoted", "\"COM1\""},
      {"GPS", "eq", "a=b"},
      {"GPS", "empty", ""},
      {"GPS", "noequals", "-"},
      {"GPS", "extra", "late"},
      {"AIS", "port", "COM5"},
      {"AIS", "rate", "-"},
      {"Wind Sensor", "port", "COM7"},
      {"", "top", "before any section"},
      {"GPS", "top", "-"},
      {"Nowhere", "port", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    EXPECT_EQ(ini.ReadString(row.section, row.key, "-"), row.expected);
  }
}

TEST_F(IniFile, MissingFileReadsDefaultsAndIsCreatedByAWrite) {
  TIniFile ini(path());
  EXPECT_EQ(ini.FileName(), path());
  EXPECT_EQ(ini.ReadString("GPS", "port", "-"), "-");
  ini.WriteString("GPS", "port", "COM3");
  ini.WriteString("AIS", "port", "C:\\ports;1");
  ini.WriteString("gps", "RATE", "4800");
  EXPECT_EQ(contents(), "[GPS]\nport=COM3\nRATE=4800\n\n[AIS]\nport=C:\\ports;1\n");
  EXPECT_EQ(TIniFile(path()).ReadString("ais", "Port", "-"), "C:\\ports;1");
}

TEST_F(IniFile, WriteReplacesInPlaceAndKeepsTheRest) {
  put("; kept\r\n[gps]\r\n  Port = COM1\r\nrate=4800\r\n\r\n[AIS]\r\nport=COM2\r\n");
  TIniFile ini(path());
  ini.WriteString("GPS", "port", "COM4");
  ini.WriteString("AIS", "rate", "38400");
  EXPECT_EQ(contents(),
            "; kept\r\n[gps]\r\n  Port =COM4\r\nrate=4800\r\n\r\n[AIS]\r\nport=COM2\r\n"
            "rate=38400\r\n");
  EXPECT_EQ(ini.ReadString("GPS", "port", "-"), "COM4");
}

TEST_F(IniFile, SeesChangesMadeByOthers) {
  TIniFile ini(path());
  put("[GPS]\nport=COM1\n");
  EXPECT_EQ(ini.ReadString("GPS", "port", "-"), "COM1");
  put("[GPS]\nport=COM2\n");
  EXPECT_EQ(ini.ReadString("GPS", "port", "-"), "COM2");
}

TEST_F(IniFile, WriteToAnUnwritablePlaceRaises) {
  TIniFile ini(path("no-such-folder/quaybench.ini"));
  EXPECT_THROW(ini.WriteString("GPS", "port", "COM3"), EIniFileException);
  EXPECT_EQ(ini.ReadString("GPS", "port", "-"), "-");
}

// Whatever the file holds besides the one key written stays as it was, byte for byte: other
// sections and keys, comments, odd spacing, mixed line ends, bytes that are not UTF-8, a byte
// order mark and a last line without its end.
TEST_F(IniFile, AWriteKeepsEverythingElseByteForByte) {
  struct Row {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    std::string after;
  };
  const std::string other = "[Other]\r\nkeep = me  \r\n; note\n\t[ Odd ]\nx=\xE9t\xE9\r\n";
  const Row rows[] = {
      {"a value replaced", "[GPS]\r\nport=COM1\r\nrate=4800\r\n" + other, "GPS", "port",
       "[GPS]\r\nport=COM3\r\nrate=4800\r\n" + other},
      {"a key added", "\xEF\xBB\xBF[GPS]\nrate=4800\n" + other, "gps", "port",
       "\xEF\xBB\xBF[GPS]\nrate=4800\nport=COM3\n" + other},
      {"a section added after a last line without its end", other + "last=1", "AIS", "port",
       other + "last=1\r\n\r\n[AIS]\r\nport=COM3\r\n"},
      {"a key added after a last line without its end", "[GPS]\nrate=4800", "GPS", "port",
       "[GPS]\nrate=4800\nport=COM3\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    put(row.before);
    TIniFile(path()).WriteString(row.section, row.key, "COM3");
    EXPECT_EQ(contents(), row.after);
    EXPECT_EQ(TIniFile(path()).ReadString(row.section, row.key, "-"), "COM3");
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"quaybench.ini"}) << "no temporary file is left";
}

TEST_F(IniFile, AWriteKeepsTheFilesMode) {
  for (const mode_t mode : {0600, 0640, 0664}) {
    SCOPED_TRACE(mode);
    put("[GPS]\nport=COM1\n");
    ASSERT_EQ(::chmod(path().c_str(), mode), 0);
    TIniFile(path()).WriteString("GPS", "port", "COM3");
    EXPECT_EQ(modeOf(), mode);
    EXPECT_EQ(contents(), "[GPS]\nport=COM3\n");
  }
  // A new file gets the usual mode of a new file.
  const mode_t mask = ::umask(022);
  TIniFile(path("new.ini")).WriteString("GPS", "port", "COM3");
  ::umask(mask);
  EXPECT_EQ(modeOf("new.ini"), 0644);
}

// A write through a symbolic link replaces the file it points at, beside that file; the link
// stays and sees the new text.
TEST_F(IniFile, ALinkStaysALinkAndItsTargetIsUpdated) {
  ASSERT_TRUE(QDir(m_dir.path()).mkpath("real"));
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target, made in order
    const char* file;                                        // the file behind them, under real/
    bool exists;
  };
  const Row rows[] = {
      {"a relative link", {{"quaybench.ini", "real/a.ini"}}, "a.ini", true},
      {"an absolute link", {{"quaybench.ini", path("real/b.ini")}}, "b.ini", true},
      {"a link to a link",
       {{"middle.ini", "real/c.ini"}, {"quaybench.ini", "middle.ini"}},
       "c.ini",
       true},
      {"a link whose file is not there yet", {{"quaybench.ini", "real/d.ini"}}, "d.ini", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = std::string("real/") + row.file;
    if (row.exists) {
      std::ofstream(path(file), std::ios::binary) << "[GPS]\nport=COM1\n[Other]\nkeep=me\n";
      ASSERT_EQ(::chmod(path(file).c_str(), 0600), 0);
    }
    for (const auto& [name, target] : row.links)
      ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0);

    TIniFile(path()).WriteString("GPS", "port", "COM3");

    for (const auto& [name, target] : row.links) EXPECT_EQ(linkOf(name), target) << name;
    EXPECT_EQ(contents(file),
              row.exists ? "[GPS]\nport=COM3\n[Other]\nkeep=me\n" : "[GPS]\nport=COM3\n");
    if (row.exists) {
      EXPECT_EQ(modeOf(file), 0600u);
    }
    EXPECT_EQ(TIniFile(path()).ReadString("GPS", "port", "-"), "COM3");
    for (const auto& [name, target] : row.links) ::unlink(path(name).c_str());
    ::unlink(path(file).c_str());
    EXPECT_TRUE(entries().size() == 1 && entries("real").empty()) << "no temporary file is left";
  }
}

// Something planted at the temporary file's name is neither followed nor removed.
TEST_F(IniFile, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
  struct Row {
    const char* what;
    bool victimExists;
  };
  for (const Row row : {Row{"to a file", true}, Row{"to a file not there", false}}) {
    SCOPED_TRACE(row.what);
    ::unlink(path("victim").c_str());
    if (row.victimExists) std::ofstream(path("victim"), std::ios::binary) << "victim\n";
    ASSERT_EQ(::symlink(path("victim").c_str(), path("quaybench.ini.tmp").c_str()), 0);
    put("[GPS]\nport=COM1\n");

    TIniFile(path()).WriteString("GPS", "port", "COM3");

    EXPECT_EQ(contents(), "[GPS]\nport=COM3\n");
    EXPECT_EQ(linkOf("quaybench.ini.tmp"), path("victim"));
    if (row.victimExists) {
      EXPECT_EQ(contents("victim"), "victim\n");
    }
    const std::vector<std::string> expected =
        row.victimExists ? std::vector<std::string>{"quaybench.ini", "quaybench.ini.tmp", "victim"}
                         : std::vector<std::string>{"quaybench.ini", "quaybench.ini.tmp"};
    EXPECT_EQ(entries(), expected);
    ::unlink(path("quaybench.ini.tmp").c_str());
  }
}

namespace {

// The descriptors this process has open.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace

// Only a regular file is an INI file. A FIFO (whose open would wait for a writer for ever), a
// folder, a link to /dev/zero (which reads without end) and a file far too large to be one read
// as a file that cannot be read: the defaults at once, a write that raises and leaves the thing
// as it was, and no descriptor left open.
TEST_F(IniFile, AnythingButARegularFileIsAnUnreadableOne) {
  struct Row {
    const char* what;
    std::function<bool(const std::string&)> make;
  };
  const Row rows[] = {
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
      {"a link to /dev/zero",
       [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
      {"a file of more than 1 MiB",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << "[GPS]\nport=COM3\n";
         return ::truncate(p.c_str(), (1 << 20) + 1) == 0;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = path(std::string("ini-") + std::to_string(&row - rows));
    ASSERT_TRUE(row.make(file));
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    const int descriptors = openDescriptors();

    // In a thread of its own, so a read that blocks fails the test instead of hanging it.
    auto attempt = std::async(std::launch::async, [&file]() -> std::string {
      TIniFile ini(file);
      const std::string value = ini.ReadString("GPS", "port", "-");
      try {
        ini.WriteString("GPS", "port", "COM4");
        return "the write went through";
      } catch (const EIniFileException&) {
      }
      return value;
    });
    if (attempt.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked";
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);  // lets a FIFO's open end
      attempt.wait();
      if (writer >= 0) ::close(writer);
      continue;
    }
    EXPECT_EQ(attempt.get(), "-");
    EXPECT_EQ(openDescriptors(), descriptors) << "a descriptor was left open";
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "it was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(entries().size(), std::size(rows)) << "no temporary file is left";
}

namespace {

// Runs aCase in a child process as an ordinary user when we are root (root reads any file);
// answers the child's exit code, or -1 when no ordinary user can be had.
int runAsOrdinaryUser(const std::function<int()>& aCase) {
  if (::geteuid() != 0) return aCase();
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return -1;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(77);
    ::_exit(aCase());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 99;
  return WEXITSTATUS(status) == 77 ? -1 : WEXITSTATUS(status);
}

}  // namespace

// A file that is there but cannot be read is not taken for an empty one: the write raises and
// the file stays as it was. The folder is open to anyone, so the write itself could succeed.
TEST_F(IniFile, AnUnreadableFileRaisesOnWriteAndStaysUntouched) {
  const std::string before = "[GPS]\r\nport=COM1\r\nrate=4800\r\n[Other]\r\nkeep=me\r\n";
  put(before);
  ASSERT_EQ(::chmod(m_dir.path().toStdString().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path().c_str(), 0), 0);
  const std::string file = path();
  const int result = runAsOrdinaryUser([&]() -> int {
    if (std::ifstream(file).is_open()) return 77;  // the case cannot be made here
    TIniFile ini(file);
    if (ini.ReadString("GPS", "port", "-") != "-") return 1;
    try {
      ini.WriteString("AIS", "port", "COM2");
      return 2;
    } catch (const EIniFileException&) {
    }
    return 0;
  });
  if (result == -1 || result == 77)
    GTEST_SKIP() << "no ordinary user to run as, or this user reads a file of mode 000";
  EXPECT_EQ(result, 0) << "1: an unreadable file gave a value; 2: the write went through";
  EXPECT_EQ(modeOf(), 0u);
  ASSERT_EQ(::chmod(path().c_str(), 0600), 0);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(entries(), std::vector<std::string>{"quaybench.ini"});
}

// Nor is a file this user may read but not write: replacing it would get round its mode.
TEST_F(IniFile, AReadOnlyFileIsNotReplaced) {
  put("[GPS]\nport=COM1\n");
  ASSERT_EQ(::chmod(m_dir.path().toStdString().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
  const std::string file = path();
  const int result = runAsOrdinaryUser([&]() -> int {
    if (::access(file.c_str(), W_OK) == 0) return 77;
    TIniFile ini(file);
    if (ini.ReadString("GPS", "port", "-") != "COM1") return 1;
    try {
      ini.WriteString("GPS", "port", "COM3");
      return 2;
    } catch (const EIniFileException&) {
    }
    return 0;
  });
  if (result == -1 || result == 77)
    GTEST_SKIP() << "no ordinary user to run as, or this user writes a file of mode 444";
  EXPECT_EQ(result, 0) << "1: the file did not read; 2: the write went through";
  EXPECT_EQ(contents(), "[GPS]\nport=COM1\n");
  EXPECT_EQ(modeOf(), 0444u);
}
