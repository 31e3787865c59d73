/*
 * A bit set over an enumeration held in one 64-bit word, where each member sets the bit at its
 * underlying value, so members need values 0 to 63. Range fills every value between two members
 * inclusive, and equality compares the words.
 */
#pragma once
// A set over a small enumeration (at most 64 members), usable in constant expressions.

#include <cstdint>
#include <initializer_list>

template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> aMembers) {
    for (E e : aMembers) m_bits |= bit(e);
  }
  // Members with values 2 to 4 set bits 2, 3 and 4. The set stays empty when aFirst comes after
  // aLast.
  static constexpr TEnumSet Range(E aFirst, E aLast) {
    TEnumSet s;
    for (int i = static_cast<int>(aFirst); i <= static_cast<int>(aLast); ++i)
      s.m_bits |= uint64_t{1} << i;
    return s;
  }
  constexpr bool Contains(E e) const { return (m_bits & bit(e)) != 0; }
  constexpr void Include(E e) { m_bits |= bit(e); }
  constexpr void Exclude(E e) { m_bits &= ~bit(e); }
  constexpr bool Empty() const { return m_bits == 0; }
  constexpr bool operator==(const TEnumSet&) const = default;

 private:
  static constexpr uint64_t bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
  uint64_t m_bits = 0;
};
