/*
 * Builds type 1 AIS position reports field by field, armours the bits six per character and wraps
 * them in a checksummed sentence; AsVDO relabels a finished one.
 */
#include "ais_sentences.h"

#include <cstdio>
#include <vector>

namespace {

class Bits {
 public:
  void Put(uint64_t aValue, int aWidth) {
    for (int i = aWidth - 1; i >= 0; --i) m_bits.push_back(((aValue >> i) & 1) != 0);
  }
  std::string Armoured() const {
    std::string text;
    for (std::size_t i = 0; i < m_bits.size(); i += 6) {
      int v = 0;
      // A last group shorter than six bits is padded with zeros; the report here is 168 bits,
      // exactly 28 characters, so no fill is needed.
      for (std::size_t k = i; k < i + 6; ++k) v = v * 2 + (k < m_bits.size() && m_bits[k] ? 1 : 0);
      // Values 0 to 39 map to characters 48 to 87, and values 40 to 63 map to 96 to 119.
      text += static_cast<char>(v < 40 ? v + 48 : v + 56);
    }
    return text;
  }

 private:
  std::vector<bool> m_bits;
};

std::string WithChecksum(const std::string& aBody) {
  unsigned sum = 0;
  // XOR of every character after the leading '!', printed as two uppercase hex digits.
  for (std::size_t i = 1; i < aBody.size(); ++i) sum ^= static_cast<unsigned char>(aBody[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return aBody + tail;
}

}  // namespace

std::string Type1Sentence(const Type1Report& r, const std::string& aKind) {
  Bits b;
  b.Put(1, 6);  // type
  b.Put(0, 2);  // repeat
  b.Put(r.mmsi, 30);
  b.Put(0, 4);    // under way using engine
  b.Put(128, 8);  // no rate of turn
  b.Put(r.sogRaw, 10);
  b.Put(0, 1);
  b.Put(static_cast<uint32_t>(r.lonRaw) & 0xFFFFFFF, 28);
  b.Put(static_cast<uint32_t>(r.latRaw) & 0x7FFFFFF, 27);
  b.Put(r.cogRaw, 12);
  b.Put(r.heading, 9);
  b.Put(60, 6);  // no time stamp
  b.Put(0, 2 + 3 + 1 + 19);
  return WithChecksum("!AI" + aKind + ",1,1,,A," + b.Armoured() + ",0");
}

std::string AsVDO(std::string aSentence) {
  aSentence.replace(3, 3, "VDO");
  return aSentence;
}
