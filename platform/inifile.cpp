#include "platform/inifile.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace {

struct Text {
  std::vector<std::string> lines;  // without their line ends
  bool crlf = false;
};

Text load(const std::string& aFileName) {
  Text text;
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) return text;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    if (first) {
      text.crlf = cr;
      if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 mark
      first = false;
    }
    text.lines.push_back(line);
  }
  return text;
}

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What one line is.
struct Line {
  enum Kind { Other, Section, Key } kind = Other;
  std::string_view name;   // section or key
  std::string_view value;  // for keys
};

Line parse(std::string_view aLine) {
  const std::string_view t = trim(aLine);
  if (t.empty() || t.front() == ';' || t.front() == '#') return {};
  if (t.front() == '[') {
    const size_t close = t.find(']');
    if (close == std::string_view::npos) return {};
    return {Line::Section, trim(t.substr(1, close - 1)), {}};
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return {Line::Key, trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

}  // namespace

TIniFile::TIniFile(std::string aFileName) : m_fileName(std::move(aFileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const Text text = load(m_fileName);
  bool inSection = Section.empty();
  for (const std::string& raw : text.lines) {
    const Line line = parse(raw);
    if (line.kind == Line::Section) inSection = sameName(line.name, Section);
    else if (line.kind == Line::Key && inSection && sameName(line.name, Ident))
      return std::string(line.value);
  }
  return Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  Text text = load(m_fileName);
  std::vector<std::string>& lines = text.lines;

  // Find the key, or the place after the last key of the first section of that name.
  bool inSection = Section.empty();
  bool inFirst = inSection;  // the nameless section is the top of the file
  std::optional<size_t> keyLine;
  std::optional<size_t> insertAt;
  if (inFirst) insertAt = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line line = parse(lines[i]);
    if (line.kind == Line::Section) {
      inSection = sameName(line.name, Section);
      inFirst = inSection && !insertAt;
      if (inFirst) insertAt = i + 1;
    } else if (line.kind == Line::Key && inSection) {
      if (sameName(line.name, Ident)) {
        keyLine = i;
        break;
      }
      if (inFirst) insertAt = i + 1;
    }
  }

  if (keyLine) {
    // Keep the file's spelling of the key and its indentation.
    const std::string& old = lines[*keyLine];
    lines[*keyLine] = old.substr(0, old.find('=')) + "=" + Value;
  } else if (insertAt) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), Ident + "=" + Value);
  } else {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + Section + "]");
    lines.push_back(Ident + "=" + Value);
  }

  const std::string temporary = m_fileName + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const char* end = text.crlf ? "\r\n" : "\n";
    for (const std::string& line : lines) out << line << end;
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw EIniFileException("Unable to write to " + m_fileName);
    }
  }
  if (std::rename(temporary.c_str(), m_fileName.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw EIniFileException("Unable to write to " + m_fileName);
  }
}
