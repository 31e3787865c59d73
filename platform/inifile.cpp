#include "platform/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The file as lines, with everything needed to write back what is not changed byte for byte.
struct Text {
  std::string mark;                // a UTF-8 byte order mark, kept but not read
  std::vector<std::string> lines;  // without their line ends
  std::vector<std::string> ends;   // each line's own end; empty for a last line without one
  std::string newEnd = "\n";       // for new lines: CRLF when the first line has it
};

// Adds a line before aAt; a last line without a full end gets one first.
void insertLine(Text& aText, size_t aAt, std::string aLine) {
  if (aAt > 0) {
    std::string& before = aText.ends[aAt - 1];
    if (before.empty())
      before = aText.newEnd;
    else if (before == "\r")
      before = "\r\n";
  }
  const auto at = static_cast<std::ptrdiff_t>(aAt);
  aText.lines.insert(aText.lines.begin() + at, std::move(aLine));
  aText.ends.insert(aText.ends.begin() + at, aText.newEnd);
}

// How the file stands: missing (an empty INI), read, or there but unreadable.
enum class Loaded { Missing, Read, Unreadable };

// Follows symbolic links from aPath to the file they end in, which need not exist; a write
// replaces that file, so a link stays a link.
std::string linkTarget(const std::string& aPath) {
  std::string path = aPath;
  for (int hops = 0; hops < 40; ++hops) {  // the system's own limit
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    if (target.front() == '/') {
      path = target;
    } else {
      const size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  return path;  // a loop: opening it fails and tells
}

// An INI file is a few lines; anything near this size is no INI file of ours.
constexpr off_t kMaxBytes = 1 << 20;

// A descriptor that is closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int aFd) : m_fd(aFd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The bytes of a regular file at aFileName. Opened without blocking, since a FIFO there would
// wait for a writer for ever, and checked before anything is read: a FIFO, a folder or a device
// (a link to /dev/zero reads without end) is no INI file and counts as unreadable.
Loaded readFile(const std::string& aFileName, std::string& aBytes, struct stat* aStat) {
  const Descriptor fd(::open(aFileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0)
    return (errno == ENOENT || errno == ENOTDIR) ? Loaded::Missing : Loaded::Unreadable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBytes)
    return Loaded::Unreadable;
  if (aStat != nullptr) *aStat = st;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Loaded::Unreadable;
    if (n == 0) return Loaded::Read;
    aBytes.append(chunk, static_cast<size_t>(n));
    if (aBytes.size() > static_cast<size_t>(kMaxBytes)) return Loaded::Unreadable;  // it grew
  }
}

Loaded load(const std::string& aFileName, Text& aText, struct stat* aStat = nullptr) {
  std::string bytes;
  const Loaded loaded = readFile(aFileName, bytes, aStat);
  if (loaded != Loaded::Read) return loaded;

  std::string_view rest(bytes);
  if (rest.starts_with("\xEF\xBB\xBF")) {
    aText.mark = rest.substr(0, 3);
    rest.remove_prefix(3);
  }
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    const bool cr = line.ends_with('\r');
    if (cr) line.remove_suffix(1);
    aText.lines.emplace_back(line);
    aText.ends.push_back(lf != std::string_view::npos ? (cr ? "\r\n" : "\n") : (cr ? "\r" : ""));
  }
  if (!aText.ends.empty() && aText.ends.front() == "\r\n") aText.newEnd = "\r\n";
  return Loaded::Read;
}

bool writeAll(int aFd, const std::string& aBytes) {
  size_t done = 0;
  while (done < aBytes.size()) {
    const ssize_t n = ::write(aFd, aBytes.data() + done, aBytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A new file beside aTarget, made by us alone: never an existing name, never through a link.
// The plain name first; where something lies there already, a name of this process.
int createTemporary(const std::string& aTarget, std::string& aName) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  aName = aTarget + ".tmp";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(aName.c_str(), kFlags, 0666);  // the usual mode for a new file
    if (fd >= 0 || errno != EEXIST) return fd;
    aName = aTarget + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
  }
  return -1;
}

// The file of aTarget is replaced by aBytes at once: a crash leaves the old or the new file.
// An existing file keeps its mode (and, where we may, its owner).
bool replaceFile(const std::string& aTarget, const std::string& aBytes, const struct stat* aOld) {
  std::string temporary;
  const int fd = createTemporary(aTarget, temporary);
  if (fd < 0) return false;
  bool ok = true;
  if (aOld != nullptr) {
    [[maybe_unused]] const int owner = ::fchown(fd, aOld->st_uid, aOld->st_gid);
    ok = ::fchmod(fd, aOld->st_mode & 07777) == 0;  // after chown, which may clear set-id bits
  }
  ok = ok && writeAll(fd, aBytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), aTarget.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself is on disk only once its folder is.
  const size_t slash = aTarget.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : aTarget.substr(0, slash));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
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
  Text text;
  load(m_fileName, text);  // an unreadable file gives the defaults, as a missing one does
  bool inSection = Section.empty();
  for (const std::string& raw : text.lines) {
    const Line line = parse(raw);
    if (line.kind == Line::Section)
      inSection = sameName(line.name, Section);
    else if (line.kind == Line::Key && inSection && sameName(line.name, Ident))
      return std::string(line.value);
  }
  return Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  // What is there must be read before anything is written, or the write would lose it.
  const std::string target = linkTarget(m_fileName);
  Text text;
  struct stat was {};
  const Loaded loaded = load(target, text, &was);
  if (loaded == Loaded::Unreadable) throw EIniFileException("Unable to read " + m_fileName);
  // Replacing a file we may not write would get round its permissions.
  if (loaded == Loaded::Read && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    throw EIniFileException("Unable to write to " + m_fileName);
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
    insertLine(text, *insertAt, Ident + "=" + Value);
  } else {
    if (!lines.empty() && !trim(lines.back()).empty()) insertLine(text, lines.size(), "");
    insertLine(text, lines.size(), "[" + Section + "]");
    insertLine(text, lines.size(), Ident + "=" + Value);
  }

  std::string bytes = text.mark;
  for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + text.ends[i];
  if (!replaceFile(target, bytes, loaded == Loaded::Read ? &was : nullptr))
    throw EIniFileException("Unable to write to " + m_fileName);
}
