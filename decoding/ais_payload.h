#pragma once
// The 6-bit armoured payload of AIS sentences and the seven fields of one sentence fragment.
// Bit positions of the field readers count from 1, as ITU-R M.1371 numbers a message's bits.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A bit set whose size is set once; bits are indexed from 0.
// Packed into 64-bit words, first bit in the most significant place, so that a field of up to
// 64 bits is read with two shifts. Payloads of up to 512 bits (two full fragments) live inline;
// only longer ones go to the heap.
class TBits {
 public:
  TBits() = default;
  explicit TBits(size_t aSize);
  size_t Size() const { return m_size; }
  bool Get(size_t aIndex) const { return (Words()[aIndex >> 6] >> (63 - (aIndex & 63))) & 1U; }
  void Set(size_t aIndex, bool aValue);

  // The aCount (1..64) bits from index aIndex, first bit most significant. The range must lie
  // inside the set.
  uint64_t Read(size_t aIndex, unsigned aCount) const;

  uint64_t* Words() { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
  const uint64_t* Words() const { return m_heap.empty() ? m_inline.data() : m_heap.data(); }

 private:
  static constexpr size_t kInlineWords = 8;
  size_t m_size = 0;
  std::array<uint64_t, kInlineWords> m_inline{};
  std::vector<uint64_t> m_heap;
};

TBits StrToBit(std::string_view st);
int32_t BitToInt(const TBits& B, int32_t st, int32_t ln);
int32_t BitToSInt(const TBits& B, int32_t st, int32_t ln);
std::string BitToString(const TBits& B, int32_t st, int32_t ln);

// Raised by Capacity and LineCount for a field that is neither empty nor an integer text.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TNMEARecord {
  // 0 identifier ("!AIVDM"), 1 fragment count, 2 fragment number, 3 sequential message id,
  // 4 channel, 5 armoured payload, 6 fill bits and checksum. Raw text, nothing trimmed.
  std::array<std::string, 7> Field;
};

namespace TNMEARecordHelper {
// Fills the record when the sentence has exactly seven fields; otherwise changes nothing.
void Split(TNMEARecord& aRecord, std::string_view aCommand);
int32_t Capacity(const TNMEARecord& aRecord);   // -1 when empty; EConvertError when not a number
int32_t LineCount(const TNMEARecord& aRecord);  // likewise
bool ReadyToProcess(const TNMEARecord& aRecord);
std::string Identifier(const TNMEARecord& aRecord);
std::string Data(const TNMEARecord& aRecord);
TBits DataBits(const TNMEARecord& aRecord);
}  // namespace TNMEARecordHelper

// The same reading without copies or exceptions, for the decoder's hot path.
using TNMEAFieldViews = std::array<std::string_view, 7>;
// Split into views of aCommand; false, and aFields unchanged, unless there are exactly 7 fields.
bool SplitFragment(std::string_view aCommand, TNMEAFieldViews& aFields);
// A fragment count or number: -1 when empty, the number for a decimal integer text (an optional
// sign and digits, within 32 bits), nothing otherwise.
std::optional<int32_t> FragmentNumber(std::string_view aText);
bool ReadyToProcess(const TNMEAFieldViews& aFields);
