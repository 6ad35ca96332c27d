#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "kivo/build_settings.hpp"
#include "policy/allow_lists.hpp"
#include "policy/character_classes.hpp"

namespace kivo {
namespace {

// The market's own page sections; every other path of the market site stays out of the wallet.
constexpr std::array<std::string_view, 3> market_roots = {"market", "market2", "kivostall2"};
constexpr std::array<std::string_view, 9> market_sections = {
    "docs",    "terms",   "create",    "studio",        "quests",
    "profile", "privacy", "inventory", "delete-account"};
// A card identifier is a token id: a decimal of at most 78 digits (2^256 has 78).
constexpr std::size_t max_card_id_digits = 78;
constexpr std::size_t max_segments = 4;

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::ranges::find(words, text) != words.end();
}

template <class Predicate>
bool is_nonempty_run_of(std::string_view text, Predicate allowed) {
  return !text.empty() && std::ranges::all_of(text, allowed);
}

bool is_handle_char(char c) {
  return is_decimal_digit(c) || is_lower_letter(c) || is_upper_letter(c) || c == '_' || c == '@' ||
         c == '-';
}

bool is_slug_char(char c) {
  return is_decimal_digit(c) || is_lower_letter(c) || c == '-';
}

bool is_card_id(std::string_view text) {
  return text.size() <= max_card_id_digits && is_nonempty_run_of(text, is_decimal_digit) &&
         text.front() != '0';
}

// The segments after the leading empty one: "/a/b" gives a and b. No allowed path has more than
// `max_segments` of them, so the split stops there.
struct Segments {
  std::array<std::string_view, max_segments> items{};
  std::size_t count = 0;
  bool too_many = false;
};

Segments split_path(std::string_view path) {
  Segments segments;
  while (true) {
    const std::size_t slash = path.find('/');
    if (segments.count == max_segments) {
      segments.too_many = true;
      return segments;
    }
    segments.items[segments.count++] = path.substr(0, slash);
    if (slash == std::string_view::npos) {
      return segments;
    }
    path.remove_prefix(slash + 1);
  }
}

bool is_allowed_market_path(std::string_view path) {
  if (!path.starts_with('/')) {
    return false;
  }
  const Segments segments = split_path(path.substr(1));
  if (segments.too_many || !is_one_of(segments.items[0], market_roots)) {
    return false;
  }
  const auto& s = segments.items;
  switch (segments.count) {
    case 1:
      return true;
    case 2:
      return is_one_of(s[1], market_sections);
    case 3:
      return (s[1] == "u" && is_nonempty_run_of(s[2], is_handle_char)) ||
             (s[1] == "packs" && is_nonempty_run_of(s[2], is_slug_char));
    case 4:
      return s[1] == "card" && is_nonempty_run_of(s[2], is_slug_char) && is_card_id(s[3]);
    default:
      return false;
  }
}

}  // namespace

bool is_allowed_market_url(const Url& url) {
  return url.scheme == "https" && url.host == build_settings::market_host && !url.port &&
         url.username.empty() && url.password.empty() && is_allowed_market_path(url.path);
}

}  // namespace kivo
