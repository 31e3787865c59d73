#pragma once
// Small text helpers the link's inputs share.

#include <initializer_list>
#include <string>
#include <string_view>

namespace link_text {

// Blanks and control characters (codes 0 to 32) off both ends: a CR, the LF of a CR LF pair
// left at the start of the next line, and blanks.
inline std::string_view Trimmed(std::string_view aText) {
  auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!aText.empty() && isSpace(aText.front())) aText.remove_prefix(1);
  while (!aText.empty() && isSpace(aText.back())) aText.remove_suffix(1);
  return aText;
}

// Each "%s" or "%d" of aFormat takes the next argument, as text.
inline std::string Fmt(std::string_view aFormat, std::initializer_list<std::string> aArgs) {
  std::string out;
  auto arg = aArgs.begin();
  for (std::size_t i = 0; i < aFormat.size(); ++i) {
    if (aFormat[i] == '%' && i + 1 < aFormat.size() &&
        (aFormat[i + 1] == 's' || aFormat[i + 1] == 'd') && arg != aArgs.end()) {
      out += *arg++;
      ++i;
    } else {
      out += aFormat[i];
    }
  }
  return out;
}

}  // namespace link_text
