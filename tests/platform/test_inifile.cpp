// TIniFile over real files in a temporary folder.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "platform/inifile.h"

namespace {

class IniFile : public ::testing::Test {
 protected:
  std::string path(const std::string& aName = "quaybench.ini") const {
    return m_dir.path().toStdString() + "/" + aName;
  }
  void put(const std::string& aText) {
    std::ofstream(path(), std::ios::binary) << aText;
  }
  std::string contents() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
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
      {"GPS", "port", "COM3"},          {"gps", "PORT", "COM3"},
      {"GPS", "rate", "4800"},          {"GPS", "path", "C:\\Temp\\x.nmea"},
      {"GPS", "semi", "a;b # c"},       {"GPS", "list", "COM1,COM2"},
      {"GPS", "quoted", "\"COM1\""},    {"GPS", "eq", "a=b"},
      {"GPS", "empty", ""},             {"GPS", "noequals", "-"},
      {"GPS", "extra", "late"},         {"AIS", "port", "COM5"},
      {"AIS", "rate", "-"},             {"Wind Sensor", "port", "COM7"},
      {"", "top", "before any section"}, {"GPS", "top", "-"},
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
