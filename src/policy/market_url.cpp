#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A text matched literally by a regular expression.
std::string literal(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos)
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::vector<std::string> market_url_patterns() {
  // After the path: nothing, or any query and fragment.
  const std::string end = "([?#].*)?$";
  // 1 to 78 digits as nested optional groups, which a backtracking matcher also decides in
  // linear steps (a row of 77 optional digits would make it try every way to split a longer run).
  std::string card_id = "[1-9]";
  for (std::size_t digit = 1; digit < max_card_id_digits; ++digit)
    card_id += "([0-9]";
  for (std::size_t digit = 1; digit < max_card_id_digits; ++digit)
    card_id += ")?";
  std::vector<std::string> patterns;
  for (std::string_view root : market_roots) {
    const std::string page =
        "^" + literal("https://") + literal(build_settings::market_host) + "/" + literal(root);
    patterns.push_back(page + end);
    for (std::string_view section : market_sections)
      patterns.push_back(page + "/" + literal(section) + end);
    patterns.push_back(page + "/u/[A-Za-z0-9_@-]+" + end);
    patterns.push_back(page + "/packs/[a-z0-9-]+" + end);
    patterns.push_back(page + "/card/[a-z0-9-]+/" + card_id + end);
  }
  return patterns;
}

bool is_allowed_market_url(const Url& url) {
  return url.scheme == "https" && url.host == build_settings::market_host && !url.port &&
         url.username.empty() && url.password.empty() && is_allowed_market_path(url.path);
}

}  // namespace kivo
