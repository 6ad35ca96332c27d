/*
 * Parses and orders versions by the Semantic Versioning grammar. parse_semantic_version splits off
 * the build part at the first "+", then the pre-release at the first "-" of what remains, and
 * reads the rest as exactly three numbers. The helpers above it check the characters and leading
 * zeros of each piece. compare_precedence compares the three numbers as a tuple, then the
 * pre-release identifiers one by one through compare_identifier.
 */
#include "shell/updater/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <ranges>

namespace kivo::shell {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
  return std::ranges::all_of(identifier, is_digit);
}

// Leading zeros, non-digits and values beyond 64 bits all give none, the last because from_chars
// reports them as out of range. "0" alone passes and "01" does not.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !is_numeric(text) || (text.size() > 1 && text.front() == '0'))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Dot-separated, none empty, each of the allowed characters.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_without_leading_zero) {
  if (text.empty())
    return std::nullopt;
  std::vector<std::string> identifiers;
  for (auto part : std::views::split(text, '.')) {
    std::string_view identifier(part.begin(), part.end());
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_character))
      return std::nullopt;
    // Build identifiers are read with false, so "+001" is accepted while "-001" is refused.
    if (numeric_without_leading_zero && is_numeric(identifier) && identifier.size() > 1 &&
        identifier.front() == '0')
      return std::nullopt;
    identifiers.emplace_back(identifier);
  }
  return identifiers;
}

// Numeric identifiers rank below alphanumeric ones. Between two numbers, "9" against "10" is
// settled by the lengths 1 < 2 without converting either.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros the longer number is the larger one, whatever its size.
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build is split off first because it may itself contain "-": "1.2.3-rc.1+b-7" gives build
  // "b-7", pre-release ["rc","1"] and numbers "1.2.3".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build)
      return std::nullopt;
    // Only the raw text is kept; the parsed identifiers serve just as a check.
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), true);
    if (!pre_release)
      return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  std::size_t index = 0;
  for (auto part : std::views::split(text, '.')) {
    if (index == 3)
      return std::nullopt;
    auto number = parse_number(std::string_view(part.begin(), part.end()));
    if (!number)
      return std::nullopt;
    *fields[index++] = *number;
  }
  if (index != 3)
    return std::nullopt;
  return version;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0)
    return order;
  // A release outranks every pre-release of the same numbers.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0)
      return order;
  }
  // When one list is a prefix of the other, the longer one ranks higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace kivo::shell
