#include "ais_payload.h"

#include <charconv>

namespace {

// The six bits of every byte value. Bytes outside the armour alphabet are not rejected: they give
// the low six bits of (code - 48), less 8 above 40, as the alphabet's rule extends to them.
constexpr std::array<uint8_t, 256> kSixBits = [] {
  std::array<uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    int v = code - 48;
    if (v > 40) v -= 8;
    table[code] = static_cast<uint8_t>(v & 0x3F);
  }
  return table;
}();
static_assert(kSixBits['0'] == 0 && kSixBits['W'] == 39 && kSixBits['X'] == 40 &&
              kSixBits['`'] == 40 && kSixBits['w'] == 63);

// The field of ln bits from position st (from 1), cut at the end of the set; empty when nothing
// of it is there. Positions are widened so that no sum overflows.
struct BitRange {
  size_t index = 0;
  int64_t count = 0;
};

BitRange Clip(const TBits& B, int32_t st, int32_t ln) {
  const auto size = static_cast<int64_t>(B.Size());
  if (st < 1 || size < st || ln < 1) return {};
  int64_t count = ln;
  if (int64_t{st} + count > size) count = size - st + 1;
  return {static_cast<size_t>(st - 1), count};
}

// Only the last 32 bits of a longer field survive, as the 32-bit accumulation drops the rest.
uint32_t Low32(const TBits& B, BitRange r) {
  if (r.count > 32) {
    r.index += static_cast<size_t>(r.count - 32);
    r.count = 32;
  }
  return static_cast<uint32_t>(B.Read(r.index, static_cast<unsigned>(r.count)));
}

// A decimal integer text: an optional sign and digits, within 32 bits.
std::optional<int32_t> DecimalInteger(std::string_view aText) {
  if (!aText.empty() && aText[0] == '+') {  // from_chars takes a '-' but no '+'
    aText.remove_prefix(1);
    if (!aText.empty() && aText[0] == '-') return std::nullopt;
  }
  int32_t value = 0;
  const char* last = aText.data() + aText.size();
  const auto [end, ec] = std::from_chars(aText.data(), last, value);
  if (ec != std::errc{} || end != last) return std::nullopt;
  return value;
}

int32_t NumberOrRaise(const std::string& aText) {
  const std::optional<int32_t> value = FragmentNumber(aText);
  if (!value) throw EConvertError("'" + aText + "' is not a valid integer value");
  return *value;
}

}  // namespace

TBits::TBits(size_t aSize) : m_size(aSize) {
  const size_t words = (aSize + 63) / 64;
  if (words > kInlineWords) m_heap.assign(words, 0);
}

void TBits::Set(size_t aIndex, bool aValue) {
  uint64_t& word = Words()[aIndex >> 6];
  const uint64_t mask = uint64_t{1} << (63 - (aIndex & 63));
  word = aValue ? (word | mask) : (word & ~mask);
}

uint64_t TBits::Read(size_t aIndex, unsigned aCount) const {
  const uint64_t* words = Words();
  const size_t word = aIndex >> 6;
  const unsigned offset = aIndex & 63;
  uint64_t v = words[word] << offset;
  if (offset + aCount > 64) v |= words[word + 1] >> (64 - offset);
  return v >> (64 - aCount);
}

TBits StrToBit(std::string_view st) {
  TBits bits(6 * st.size());
  uint64_t* words = bits.Words();
  size_t pos = 0;
  for (const char ch : st) {
    const uint64_t v = kSixBits[static_cast<unsigned char>(ch)];
    const size_t word = pos >> 6;
    const unsigned offset = pos & 63;
    if (offset <= 58) {
      words[word] |= v << (58 - offset);
    } else {
      words[word] |= v >> (offset - 58);
      words[word + 1] |= v << (122 - offset);
    }
    pos += 6;
  }
  return bits;
}

int32_t BitToInt(const TBits& B, int32_t st, int32_t ln) {
  const BitRange r = Clip(B, st, ln);
  if (r.count == 0) return 0;
  return static_cast<int32_t>(Low32(B, r));
}

int32_t BitToSInt(const TBits& B, int32_t st, int32_t ln) {
  const BitRange r = Clip(B, st, ln);
  if (r.count == 0) return 0;
  const uint32_t raw = Low32(B, r);
  if (r.count >= 32) return static_cast<int32_t>(raw);
  const auto bits = static_cast<unsigned>(r.count);
  const uint32_t sign = uint32_t{1} << (bits - 1);
  return static_cast<int32_t>((raw ^ sign)) - static_cast<int32_t>(sign);
}

std::string BitToString(const TBits& B, int32_t st, int32_t ln) {
  std::string text;
  int64_t pos = st;
  for (int64_t left = ln; left >= 6; left -= 6, pos += 6) {
    if (pos > static_cast<int64_t>(B.Size())) break;  // reads as 0 from here on
    int32_t c = BitToInt(B, static_cast<int32_t>(pos), 6);
    if (c == 0) break;
    if (c < 32) c += 64;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

bool SplitFragment(std::string_view aCommand, TNMEAFieldViews& aFields) {
  // One pass by hand: the fields are short, so a library search per field costs more than it
  // saves.
  TNMEAFieldViews parts;
  size_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i < aCommand.size(); ++i) {
    if (aCommand[i] != ',') continue;
    if (count == parts.size() - 1) return false;
    parts[count++] = aCommand.substr(start, i - start);
    start = i + 1;
  }
  if (count != parts.size() - 1) return false;
  parts[count] = aCommand.substr(start);
  aFields = parts;
  return true;
}

std::optional<int32_t> FragmentNumber(std::string_view aText) {
  if (aText.empty()) return -1;
  return DecimalInteger(aText);
}

bool ReadyToProcess(const TNMEAFieldViews& aFields) {
  return aFields[1] == "1" && !aFields[5].empty();
}

namespace TNMEARecordHelper {

void Split(TNMEARecord& aRecord, std::string_view aCommand) {
  TNMEAFieldViews parts;
  if (!SplitFragment(aCommand, parts)) return;
  for (size_t i = 0; i < parts.size(); ++i) aRecord.Field[i].assign(parts[i]);
}

int32_t Capacity(const TNMEARecord& aRecord) { return NumberOrRaise(aRecord.Field[1]); }

int32_t LineCount(const TNMEARecord& aRecord) { return NumberOrRaise(aRecord.Field[2]); }

bool ReadyToProcess(const TNMEARecord& aRecord) {
  return aRecord.Field[1] == "1" && !aRecord.Field[5].empty();
}

std::string Identifier(const TNMEARecord& aRecord) { return aRecord.Field[0]; }

std::string Data(const TNMEARecord& aRecord) { return aRecord.Field[5]; }

TBits DataBits(const TNMEARecord& aRecord) { return StrToBit(aRecord.Field[5]); }

}  // namespace TNMEARecordHelper
