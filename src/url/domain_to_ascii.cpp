#include "url/domain_to_ascii.hpp"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "url/bidi_digits.hpp"
#include "url/code_points.hpp"

namespace kivo::url_internal {
namespace {

using IdnOutput = std::unique_ptr<char, decltype(&std::free)>;

bool has_forbidden_domain_code_point(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return is_forbidden_domain_code_point(static_cast<unsigned char>(c));
  });
}

// An ASCII label that is not already punycode maps to its lower case and passes every check that
// the standard's UTS #46 options leave on, so it never needs libidn2.
bool is_plain_ascii_label(std::string_view label) {
  const bool ascii = std::all_of(label.begin(), label.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool punycode = label.size() >= 4 && ascii_lower(label[0]) == 'x' &&
                        ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
  return ascii && !punycode;
}

// UTS #46 non-transitional processing of one label by libidn2. No STD3 rules: the
// standard asks for them off, and libidn2 with them on drops ASCII symbols instead of refusing
// the name. libidn2 applies IDNA2008's rules on top of UTS #46, so it refuses a few labels that
// UTS #46 alone would take (symbols such as U+2615, a hyphen at either end of a non-ASCII label,
// non-ASCII labels above 63 bytes); it misses one bidi rule, checked here on the label converted
// back to Unicode. NUL would cut the text short, but the caller has refused it already.
std::optional<std::string> unicode_label_to_ascii(const std::string& label) {
  char* ascii = nullptr;
  const int status = idn2_to_ascii_8z(label.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  const IdnOutput owned_ascii(ascii, &std::free);
  if (status != IDN2_OK || ascii == nullptr)
    return std::nullopt;
  char* unicode = nullptr;
  const int back_status = idn2_to_unicode_8z8z(ascii, &unicode, 0);
  const IdnOutput owned_unicode(unicode, &std::free);
  if (back_status != IDN2_OK || unicode == nullptr || has_label_mixing_digit_kinds(unicode)) {
    return std::nullopt;
  }
  return std::string(ascii);
}

// UTS #46 maps the ideographic, fullwidth and halfwidth full stops to "."; doing so first lets the
// labels around them be split off as well.
std::string map_full_stops(std::string_view domain) {
  std::string mapped;
  mapped.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const std::string_view next = domain.substr(i, 3);
    if (next == "\xE3\x80\x82" || next == "\xEF\xBC\x8E" || next == "\xEF\xBD\xA1") {
      mapped.push_back('.');
      i += 2;
    } else {
      mapped.push_back(domain[i]);
    }
  }
  return mapped;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view unmapped_domain) {
  const std::string domain = map_full_stops(unmapped_domain);
  // Every forbidden domain code point is ASCII, and UTS #46 maps no ASCII code point but the upper
  // case letters, so checking before the mapping refuses what checking after it would.
  if (has_forbidden_domain_code_point(domain))
    return std::nullopt;
  // UTS #46 maps code point by code point and no composition reaches across a ".", so each label
  // can be converted on its own; this keeps plain ASCII labels away from libidn2's extra rules.
  std::string result;
  result.reserve(domain.size());
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos)
      end = domain.size();
    const std::string_view label = std::string_view(domain).substr(start, end - start);
    if (is_plain_ascii_label(label)) {
      std::transform(label.begin(), label.end(), std::back_inserter(result), ascii_lower);
    } else {
      const std::optional<std::string> converted = unicode_label_to_ascii(std::string(label));
      if (!converted)
        return std::nullopt;
      result += *converted;
    }
    if (end != domain.size())
      result.push_back('.');
    start = end + 1;
  }
  if (result.empty() || has_forbidden_domain_code_point(result))
    return std::nullopt;
  return result;
}

}  // namespace kivo::url_internal
