#include "url/domain_to_ascii.hpp"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "url/code_points.hpp"

namespace kivo::url_internal {
namespace {

bool is_forbidden_domain_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '\x7F':
      return true;
    default:
      return is_c0_control(static_cast<unsigned char>(c));
  }
}

bool has_forbidden_domain_code_point(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_forbidden_domain_code_point);
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The standard lets plain ASCII names skip UTS #46 unless a label is already punycode: for them
// the whole of the mapping is lower-casing.
bool has_punycode_label(std::string_view domain) {
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos)
      end = domain.size();
    const std::string_view label = domain.substr(start, end - start);
    if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// libidn2 takes NUL-terminated text, so a NUL inside the name would silently cut it short; the
// forbidden code point check refuses such names before they get here. No STD3 rules: the standard
// asks for them off, and libidn2 with them on drops ASCII symbols instead of refusing the name.
std::optional<std::string> unicode_to_ascii(const std::string& domain) {
  char* output = nullptr;
  const int status =
      idn2_to_ascii_8z(domain.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  const std::unique_ptr<char, decltype(&std::free)> owned(output, &std::free);
  if (status != IDN2_OK || output == nullptr)
    return std::nullopt;
  return std::string(output);
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // Every forbidden domain code point is ASCII, and UTS #46 maps no ASCII code point but the upper
  // case letters, so checking before the mapping refuses what checking after it would.
  if (has_forbidden_domain_code_point(domain))
    return std::nullopt;
  std::string result;
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    result.reserve(domain.size());
    std::transform(domain.begin(), domain.end(), std::back_inserter(result), ascii_lower);
  } else {
    std::optional<std::string> mapped = unicode_to_ascii(std::string(domain));
    if (!mapped)
      return std::nullopt;
    result = std::move(*mapped);
  }
  if (result.empty() || has_forbidden_domain_code_point(result))
    return std::nullopt;
  return result;
}

}  // namespace kivo::url_internal
