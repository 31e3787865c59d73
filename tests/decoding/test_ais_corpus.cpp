// Golden test against gpsd: its annotated AIS corpus (sample.aivdm) and the JSON its decoder
// prints for it (sample.aivdm.js.chk), read where they lie. Every message of a type we decode is
// compared field by field; where our rules differ from gpsd's, the difference is named below
// with the sentences it shows in, so that a new or a vanished difference fails the test.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "decoding/ais_decoder.h"
#include "decoding/ais_payload.h"
#include "test_clock.h"

namespace {

// ---- Minimal JSON: one flat object per line; nested values are skipped. ----

using JsonValue = std::variant<std::monostate, bool, double, std::string>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// Parses one line of JSON that holds a flat object into a JsonObject. m_pos walks m_text, and
// every token is preceded by skipping whitespace through Take or Blanks. Numbers become double,
// strings std::string, and true and false bool. null and nested arrays or objects stay
// std::monostate, so Number and Text report those keys as missing.
class JsonLine {
 public:
  explicit JsonLine(std::string_view aText) : m_text(aText) {}

  std::optional<JsonObject> Object() {
    JsonObject object;
    // Any syntax error gives std::nullopt rather than a partial object; a duplicate key keeps its
    // last value.
    if (!Take('{')) return std::nullopt;
    if (Take('}')) return object;
    do {
      std::string key;
      if (!String(key) || !Take(':')) return std::nullopt;
      JsonValue value;
      if (!Value(value)) return std::nullopt;
      object[key] = std::move(value);
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return object;
  }

 private:
  void Blanks() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
      ++m_pos;
  }
  bool Take(char c) {
    Blanks();
    if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos++];
      if (c == '"') return true;
      if (c == '\\' && m_pos < m_text.size()) {
        c = m_text[m_pos++];
        if (c == 'u') {  // only ASCII matters for the fields compared
          const unsigned code = std::stoul(std::string(m_text.substr(m_pos, 4)), nullptr, 16);
          m_pos += 4;
          // 0x41 gives 'A'; any code from 0x80 up becomes '?'.
          c = code < 0x80 ? static_cast<char>(code) : '?';
        } else if (c == 'n') {
          c = '\n';
        } else if (c == 't') {
          c = '\t';
        }
      }
      out.push_back(c);
    }
    return false;
  }
  // Skip is called at the opening bracket, which raises depth to 1. Strings are passed over
  // through String, so brackets inside them do not count. For [1,[2],"]"] the depth goes 1, 2, 1
  // and reaches 0 on the last bracket.
  bool Skip(char open, char close) {  // a nested array or object
    int depth = 0;
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      if (c == '"') {
        std::string ignored;
        if (!String(ignored)) return false;
        continue;
      }
      ++m_pos;
      if (c == open) ++depth;
      if (c == close && --depth == 0) return true;
    }
    return false;
  }
  bool Value(JsonValue& out) {
    Blanks();
    if (m_pos >= m_text.size()) return false;
    const std::string_view rest = m_text.substr(m_pos);
    if (rest[0] == '"') {
      std::string s;
      if (!String(s)) return false;
      out = std::move(s);
    } else if (rest[0] == '[') {
      return Skip('[', ']');
    } else if (rest[0] == '{') {
      return Skip('{', '}');
    } else if (rest.starts_with("true") || rest.starts_with("false")) {
      // The literal is matched by its prefix only, and m_pos moves past its 4 or 5 letters.
      out = rest[0] == 't';
      m_pos += rest[0] == 't' ? 4 : 5;
    } else if (rest.starts_with("null")) {
      m_pos += 4;
    } else {
      size_t used = 0;
      // std::stod reads the longest number at the front and reports its length in used; text that
      // is not a number throws std::invalid_argument.
      out = std::stod(std::string(rest), &used);
      m_pos += used;
    }
    return true;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

// ADD_FAILURE records a non-fatal failure: the test fails, but the comparison goes on with 0, or
// with an empty text in Text.
double Number(const JsonObject& o, std::string_view key) {
  const auto it = o.find(key);
  if (it == o.end() || !std::holds_alternative<double>(it->second)) {
    ADD_FAILURE() << "no number \"" << key << "\"";
    return 0;
  }
  return std::get<double>(it->second);
}

std::string Text(const JsonObject& o, std::string_view key) {
  const auto it = o.find(key);
  if (it == o.end() || !std::holds_alternative<std::string>(it->second)) {
    ADD_FAILURE() << "no text \"" << key << "\"";
    return {};
  }
  return std::get<std::string>(it->second);
}

// ---- The corpus as gpsd sees it ----

// Lines are trimmed of codes 0 to 32 at both ends, as the receiver link trims what it reads.
std::string Trimmed(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32) line.remove_prefix(1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.remove_suffix(1);
  return std::string(line);
}

// std::getline drops a trailing empty field, so "a,b," gives two parts while "a,,b" gives three.
std::vector<std::string> CommaParts(std::string_view s) {
  std::vector<std::string> parts;
  std::stringstream in{std::string(s)};
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

// A message that gpsd completes, and whether it prints it. gpsd joins any number of fragments,
// per sentence identifier and channel, takes sentences with more than seven fields, and prints
// a type 24 once, when part B follows a part A of the same MMSI.
struct GpsdMessage {
  int line = 0;  // of the last fragment in sample.aivdm, from 1
  int fragments = 1;
  int type = 0;
  int mmsi = 0;
  // This stays 0 for every other message; lines count from 1, so 0 never names a sentence.
  int partALine = 0;  // type 24: the part A that gpsd merged in
  // It is false only for type 24 parts that gpsd holds back or drops.
  bool printed = true;
};

// Replays gpsd's reassembly over the trimmed lines. partial joins payloads per sentence identifier
// and channel, and partialCount holds the number of the last fragment joined. A message is
// produced when its last fragment arrives. The result lists every completed message, printed or
// not, in the order of its last fragment, which is the order in which the test pairs messages with
// gpsd's JSON.
std::vector<GpsdMessage> GpsdMessages(const std::vector<std::string>& lines) {
  std::vector<GpsdMessage> messages;
  std::map<std::string, std::string> partial;  // identifier + channel -> payload so far
  std::map<std::string, int> partialCount;     // fragments gathered
  std::map<int, int> partAByMmsi;              // type 24 part A waiting: mmsi -> line
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] != '!') continue;  // gpsd takes packets from '!' only
    const std::vector<std::string> f = CommaParts(line);
    // A sentence with fewer than seven comma parts is passed over; CommaParts has already dropped
    // a trailing empty part.
    if (f.size() < 7) continue;
    const auto count = FragmentNumber(f[1]);
    const auto number = FragmentNumber(f[2]);
    if (!count || !number) continue;
    // f[0] is the sentence identifier and f[4] the channel; f[5] carries the payload joined below.
    const std::string key = f[0] + "/" + f[4];
    if (*number == 1) {
      partial[key].clear();
      partialCount[key] = 0;
    } else if (partialCount[key] != *number - 1) {
      continue;  // a fragment without its predecessors yields nothing
    }
    partial[key] += f[5];
    partialCount[key] = *number;
    if (*number < *count) continue;

    const TBits bits = StrToBit(partial[key]);
    GpsdMessage m{.line = static_cast<int>(i) + 1,
                  .fragments = *count,
                  .type = BitToInt(bits, 1, 6),
                  .mmsi = BitToInt(bits, 9, 30)};
    // The reset means a stray repeat of a later fragment, which has no fresh first fragment before
    // it, is skipped.
    partialCount[key] = 0;
    if (m.type == 24) {
      // The part number is read from the payload's bits; 0 marks part A.
      const bool partA = BitToInt(bits, 39, 2) == 0;
      const auto waiting = partAByMmsi.find(m.mmsi);
      // Only a part B with a part A waiting under its MMSI is printed. A newer part A overwrites
      // the line of one still waiting, and a part B without a part A is not printed and changes
      // nothing.
      m.printed = !partA && waiting != partAByMmsi.end();
      if (partA) {
        partAByMmsi[m.mmsi] = m.line;
      } else if (m.printed) {
        m.partALine = waiting->second;
        partAByMmsi.erase(waiting);
      }
    }
    messages.push_back(m);
  }
  return messages;
}

// ---- Known differences ----

enum class Difference {
  TrailingBlanksKept,
  CallSignNotRead,
  BaseStationPositionNotRead,
  Type24PartBHasNoName,
  Type24PartsGpsdDoesNotPrint,
  OneSlotDropsInterleavedMessage,
};

// id ties the entry to the mismatches recorded under it, name labels the trace, and why is printed
// when its line set differs.
struct KnownDifference {
  Difference id;
  const char* name;
  const char* why;
  std::set<int> lines;  // the sentences of sample.aivdm where it shows
};

// Each set must equal exactly the lines where the comparison met that difference, so a difference
// that shows on another line or no longer shows fails the test.
const KnownDifference kKnownDifferences[] = {
    {Difference::TrailingBlanksKept,
     "trailing blanks kept",
     "our texts keep trailing blanks (they end only at '@'); gpsd trims blanks and '@'",
     {125, 1013}},
    {Difference::CallSignNotRead,
     "call sign not read",
     "no decoded message fills CallSign; gpsd prints the call sign of types 5 and 24",
     {125, 910, 1005, 1013}},
    {Difference::BaseStationPositionNotRead,
     "base station position not read",
     "we read only the MMSI of type 4; gpsd also prints its position",
     {101, 1023, 1026}},
    {Difference::Type24PartBHasNoName,
     "type 24 part B has no name",
     "gpsd prints one report for parts A and B; our part B gives the MMSI only, A the name",
     {910, 1005}},
    {Difference::Type24PartsGpsdDoesNotPrint,
     "type 24 parts gpsd does not print",
     "gpsd drops a part A until its part B comes, and a part B without part A; we report each",
     {987, 992, 1001}},
    {Difference::OneSlotDropsInterleavedMessage,
     "one slot drops an interleaved message",
     "one pending fragment for every input: the first fragment of another message displaces it",
     {1014}},
};

constexpr double kDegreesTolerance = 1e-6;  // gpsd prints 7 decimals
// Speed and course allow only floating-point rounding; heading is passed 0 and must match exactly.
constexpr double kTenthsTolerance = 1e-9;

// Collects the outcome of every field compared. Matches only raise m_fields. An explained mismatch
// adds its line to m_seen under its difference, and any other mismatch fails at once. The test
// finally checks m_seen against kKnownDifferences.
class CorpusComparison {
 public:
  // Records a mismatch, or fails when no known difference explains it.
  void Mismatch(int line, const std::string& field, const std::string& ours,
                const std::string& gpsd, std::optional<Difference> explained) {
    if (explained) {
      m_seen[*explained].insert(line);
      return;
    }
    ADD_FAILURE() << "sample.aivdm line " << line << ", " << field << ": ours \"" << ours
                  << "\", gpsd \"" << gpsd << "\"";
  }

  // whenEmpty: the difference that explains an empty text of ours.
  void Texts(int line, const std::string& field, const std::string& ours, const std::string& gpsd,
             std::optional<Difference> whenEmpty = {}) {
    ++m_fields;
    if (ours == gpsd) return;
    std::optional<Difference> why;
    // An empty text of ours is explained by whenEmpty, but the trailing-blank check overrides it:
    // "SEA STAR  " against "SEA STAR" is TrailingBlanksKept, and so is an all-blank text against
    // an empty one.
    if (ours.empty()) why = whenEmpty;
    const size_t end = ours.find_last_not_of(' ');
    if (ours.substr(0, end == std::string::npos ? 0 : end + 1) == gpsd)
      why = Difference::TrailingBlanksKept;
    Mismatch(line, field, ours, gpsd, why);
  }

  // gpsd's not-available value stands for our flag False; our value then is 0.
  // whenNotAvailable: the difference that explains a value we do not have.
  void Value(int line, const std::string& field, bool ourFlag, double ours, double gpsd,
             double notAvailable, double tolerance,
             std::optional<Difference> whenNotAvailable = {}) {
    ++m_fields;
    // gpsd prints notAvailable when it has no value, so any other number means it has one.
    const bool gpsdFlag = gpsd != notAvailable;
    // The two agree when neither side has a value, or when both do and differ by at most the
    // tolerance. For lat with our flag false, gpsd printing 91 agrees, while gpsd printing 53.5 is
    // a mismatch that only whenNotAvailable can explain.
    if (ourFlag == gpsdFlag && (!ourFlag || std::fabs(ours - gpsd) <= tolerance)) {
      if (!ourFlag && ours != 0.0) ADD_FAILURE() << "line " << line << ": " << field << " not 0";
      return;
    }
    std::ostringstream o, g;
    o.precision(10), g.precision(10);
    o << (ourFlag ? "" : "n/a ") << ours;
    g << gpsd;
    // Only a value we lack can be explained; a value we have that differs always fails.
    Mismatch(line, field, o.str(), g.str(), ourFlag ? std::nullopt : whenNotAvailable);
  }

  void Integer(int line, const std::string& field, long ours, long gpsd) {
    ++m_fields;
    if (ours != gpsd) Mismatch(line, field, std::to_string(ours), std::to_string(gpsd), {});
  }

  void Explained(int line, Difference why) { m_seen[why].insert(line); }

  int Fields() const { return m_fields; }
  // operator[] gives an empty set for a difference never met, so its expected lines are still
  // checked.
  const std::set<int>& Seen(Difference d) { return m_seen[d]; }

 private:
  int m_fields = 0;
  std::map<Difference, std::set<int>> m_seen;
};

void ComparePosition(CorpusComparison& c, int line, const TTarget& t, const JsonObject& g,
                     std::optional<Difference> whenNotAvailable = {}) {
  c.Value(line, "lat", t.latavail, t.lat, Number(g, "lat"), 91, kDegreesTolerance,
          whenNotAvailable);
  c.Value(line, "lon", t.longavail, t.long_, Number(g, "lon"), 181, kDegreesTolerance,
          whenNotAvailable);
}

void CompareMotion(CorpusComparison& c, int line, const TTarget& t, const JsonObject& g) {
  ComparePosition(c, line, t, g);
  c.Value(line, "speed", t.speedavail, t.speed, Number(g, "speed"), 102.3, kTenthsTolerance);
  c.Value(line, "course", t.courseavail, t.course, Number(g, "course"), 360, kTenthsTolerance);
  c.Value(line, "heading", t.headingavail, t.heading, Number(g, "heading"), 511, 0);
}

// Reads both corpus files, runs every non-comment line through our decoder, and replays gpsd's
// reassembly to learn which sentence each JSON object belongs to. It then walks the messages in
// order and takes the next JSON object for each one that gpsd printed.
TEST(AisCorpus, AgreesWithGpsdExceptForNamedDifferences) {
  const std::string dir = PeerCorpusDir();
  if (dir.empty())
    GTEST_SKIP() << "the peer corpus (sample.aivdm, sample.aivdm.js.chk) is not beside the "
                    "checkout; set QUAYBENCH_PEER_CORPUS to its folder";

  std::vector<std::string> lines;
  {
    std::ifstream in(dir + "/sample.aivdm", std::ios::binary);
    ASSERT_TRUE(in) << dir << "/sample.aivdm";
    for (std::string l; std::getline(in, l);) lines.push_back(Trimmed(l));
  }
  std::vector<JsonObject> json;
  {
    std::ifstream in(dir + "/sample.aivdm.js.chk", std::ios::binary);
    ASSERT_TRUE(in) << dir << "/sample.aivdm.js.chk";
    for (std::string l; std::getline(in, l);) {
      // Blank lines and comment lines carry no object.
      if (Trimmed(l).empty() || l[0] == '#') continue;
      auto object = JsonLine(l).Object();
      ASSERT_TRUE(object) << "unreadable JSON: " << l;
      json.push_back(std::move(*object));
    }
  }

  // Our decoder sees every line that is not a comment, in order, as the receiver link would.
  PinnedClock clock(2024, 1, 1);
  // NMEABuffer, global decoder state, is emptied here so nothing left by another test reaches the
  // first sentences, and again after the loop so nothing of the corpus reaches later tests.
  NMEABuffer = "";
  // Keys count lines from 1, like GpsdMessage::line, so each message finds the decoder's answer to
  // its last fragment.
  std::map<int, TTarget> ours;  // by line number
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && lines[i][0] != '#')
      ours[static_cast<int>(i) + 1] = ProcessAISCommand(lines[i]);
  NMEABuffer = "";

  const std::vector<GpsdMessage> messages = GpsdMessages(lines);
  size_t printed = 0;
  for (const GpsdMessage& m : messages) printed += m.printed;
  // JSON objects are paired with printed messages by position, so the counts must agree before any
  // field is compared.
  ASSERT_EQ(printed, json.size()) << "sentences and JSON objects do not line up";

  std::set<int> mergedPartA;
  // Every message that is not a merged part B adds 0, which matches no line.
  for (const GpsdMessage& m : messages) mergedPartA.insert(m.partALine);

  CorpusComparison c;
  int compared = 0;
  size_t next = 0;
  const std::set<int> decodedTypes = {1, 2, 3, 4, 5, 18, 19, 24};
  for (const GpsdMessage& m : messages) {
    SCOPED_TRACE("sample.aivdm line " + std::to_string(m.line));
    // operator[] gives a default TTarget for a line the decoder never saw.
    const TTarget& t = ours[m.line];
    // For other types the decoder must give MMSI -1. next still moves on when gpsd printed the
    // message, so the JSON stays aligned.
    if (!decodedTypes.count(m.type)) {
      EXPECT_EQ(t.mmsi, -1) << "type " << m.type << " is not decoded";
      next += m.printed;
      continue;
    }
    // Only type 24 parts go unprinted. A part A that gpsd merged is checked along with its part B;
    // the rest fall under the named difference.
    if (!m.printed) {
      EXPECT_EQ(t.mmsi, m.mmsi);
      if (mergedPartA.count(m.line)) continue;  // compared with the part B that gpsd printed
      c.Explained(m.line, Difference::Type24PartsGpsdDoesNotPrint);
      continue;
    }
    const JsonObject& g = json[next++];
    // A wrong type or MMSI here means the pairing has slipped, and the ASSERT ends the test.
    ASSERT_EQ(Number(g, "type"), m.type);
    ASSERT_EQ(Number(g, "mmsi"), m.mmsi);
    ++compared;
    // A multi-fragment message that our decoder answered with MMSI -1 counts under
    // OneSlotDropsInterleavedMessage instead of failing field by field.
    if (t.mmsi == -1 && m.fragments > 1) {
      c.Explained(m.line, Difference::OneSlotDropsInterleavedMessage);
      continue;
    }
    c.Integer(m.line, "mmsi", t.mmsi, m.mmsi);
    switch (m.type) {
      case 1:
      case 2:
      case 3:
        c.Integer(m.line, "status", t.NavStatus, static_cast<long>(Number(g, "status")));
        CompareMotion(c, m.line, t, g);
        break;
      // Our type 4 gives no position; that gap is explained, but a differing position is not.
      case 4: ComparePosition(c, m.line, t, g, Difference::BaseStationPositionNotRead); break;
      case 5:
        c.Integer(m.line, "imo", t.IMONumber, static_cast<long>(Number(g, "imo")));
        c.Texts(m.line, "shipname", t.VesselName, Text(g, "shipname"));
        c.Texts(m.line, "destination", t.Destination, Text(g, "destination"));
        c.Texts(m.line, "callsign", t.CallSign, Text(g, "callsign"), Difference::CallSignNotRead);
        break;
      case 18:
      case 19:
        CompareMotion(c, m.line, t, g);
        if (m.type == 19) c.Texts(m.line, "shipname", t.VesselName, Text(g, "shipname"));
        break;
      case 24: {
        // gpsd's single report carries part A's name, so part A's decode is checked against it
        // under part A's own line, and part B's missing name is the named difference.
        const TTarget& partA = ours[m.partALine];
        c.Integer(m.partALine, "mmsi", partA.mmsi, m.mmsi);
        c.Texts(m.partALine, "shipname", partA.VesselName, Text(g, "shipname"));
        c.Texts(m.line, "shipname", t.VesselName, Text(g, "shipname"),
                Difference::Type24PartBHasNoName);
        c.Texts(m.line, "callsign", t.CallSign, Text(g, "callsign"), Difference::CallSignNotRead);
        break;
      }
    }
  }
  // A fixed count, so a change in the corpus or a slip in the pairing shows even when every field
  // matches.
  EXPECT_EQ(compared, 19) << "messages of our types that gpsd printed";

  for (const KnownDifference& d : kKnownDifferences) {
    SCOPED_TRACE(d.name);
    // This is set equality: a difference met on a new line, or missing from an expected one,
    // fails.
    EXPECT_EQ(c.Seen(d.id), d.lines) << d.why;
  }
  std::cout << "Compared " << compared << " messages (" << c.Fields() << " fields) with gpsd; "
            << std::size(kKnownDifferences) << " known differences.\n";
}

}  // namespace
