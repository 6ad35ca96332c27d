/*
 * Recognizes and converts IPv4 hosts. split_on_dots breaks a host into labels, and
 * parse_ipv4_number reads one label as decimal, octal or hex. ends_in_a_number decides from the
 * last label whether a host must be IPv4. parse_ipv4 combines up to four numbers into a 32-bit
 * address, which serialize_ipv4 writes back as four decimal bytes. Numbers are held in 64 bits and
 * clamped, so overlong labels fail the range checks instead of wrapping.
 */
#include "url/ipv4.hpp"

#include <algorithm>
#include <vector>

#include "url/code_points.hpp"

namespace kivo::url_internal {
namespace {

// Any part above this fails every later range check; clamping keeps long digit runs from wrapping.
constexpr std::uint64_t clamped_part = std::uint64_t{1} << 40;

// Empty labels are kept: "a..b" gives ["a", "", "b"] and "" gives [""], so the result is never
// empty and back() is always valid.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', start)) {
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty())
    return std::nullopt;
  unsigned radix = 10;
  // Worked cases: "0x1F" is 31, "017" is octal 15, a lone "0x" is 0, and "09" fails because 9 is
  // not an octal digit.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const bool is_digit =
        radix == 16 ? is_ascii_hex_digit(c) : (c >= '0' && c < static_cast<char>('0' + radix));
    if (!is_digit)
      return std::nullopt;
    // value is at most 2^40 before this multiplication, so value * 16 + 15 still fits in 64 bits;
    // the clamp then keeps it at 2^40.
    value = std::min(value * radix + static_cast<unsigned>(hex_value(c)), clamped_part);
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  // A single trailing dot is ignored, so "1.2.3.4." is judged by "4"; an empty domain has only
  // one, empty, label and is not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1)
      return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
    return true;
  // A label such as "0x7f" counts here; "0xg" and "abc" do not.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::vector<std::string_view> parts = split_on_dots(text);
  if (parts.back().empty() && parts.size() > 1)
    parts.pop_back();
  if (parts.size() > 4)
    return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number)
      return std::nullopt;
    numbers.push_back(*number);
  }
  const std::uint64_t last = numbers.back();
  numbers.pop_back();
  if (std::any_of(numbers.begin(), numbers.end(), [](std::uint64_t n) { return n > 255; })) {
    return std::nullopt;
  }
  // After popping, numbers holds n - 1 parts, so the last part must fit in the remaining 5 - n
  // bytes: with "127.1" it must be below 2^24, and the result is 127 << 24 plus 1.
  if (last >= (std::uint64_t{1} << (8 * (4 - numbers.size()))))
    return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0)
      text.push_back('.');
  }
  return text;
}

}  // namespace kivo::url_internal
