#pragma once
// An INI file of string values, read and written through to the file on every call.
//
// Unlike QSettings' INI format: sections and keys match without regard to letter case (ASCII);
// a value is everything after the first '=' up to the end of its line, blanks and tabs around
// it trimmed, and nothing else changed: backslashes, semicolons, commas and quotes stay. Only a
// line that begins with ';' or '#' is a comment. CRLF and LF line ends both read; a write keeps
// the file's line end (CRLF when its first line has one), its comments and its order. Keys
// before the first section belong to the section "". Repeated sections read as one; the first
// key of a name wins. A missing file reads as empty. Bytes are taken as they are (no encoding).
// Only a regular file of at most 1 MiB is read: anything else at the path (a FIFO, a folder, a
// device, also behind a link) counts as a file that cannot be read, and never blocks.
//
// A write never loses what is there: a file that exists but cannot be read is left alone (the
// write raises), and the new text goes into a fresh file beside the old one, with its mode, which
// is flushed to disk and renamed over it, so a crash leaves the old or the new file. A symbolic
// link stays a link: the file it points at is the one replaced.

#include <stdexcept>
#include <string>

#include "platform/object.h"

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile : public TObject {
 public:
  explicit TIniFile(std::string aFileName);

  const std::string& FileName() const { return m_fileName; }
  // The value of Ident in Section, or aDefault when the file, the section or the key is absent,
  // or when the file cannot be read.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  // Sets Ident in Section to Value (one line) and writes the file at once, creating the file
  // and the section as needed; raises EIniFileException, with the file untouched, when the file
  // exists but cannot be read, or cannot be written.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);

 private:
  std::string m_fileName;
};
