#pragma once
// The 6-bit armoured payload of AIS sentences and the seven fields of one sentence fragment.
// Bit positions of the field readers count from 1, as ITU-R M.1371 numbers a message's bits.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A bit set whose size is set once; bits are indexed from 0.
class TBits {
 public:
  TBits() = default;
  explicit TBits(size_t aSize) : m_bits(aSize, 0) {}
  size_t Size() const { return m_bits.size(); }
  bool Get(size_t aIndex) const { return m_bits[aIndex] != 0; }
  void Set(size_t aIndex, bool aValue) { m_bits[aIndex] = aValue ? 1 : 0; }

 private:
  std::vector<uint8_t> m_bits;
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
