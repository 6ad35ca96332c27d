/*
 * Holds the path, opaque-path, query and fragment states. path_state collects a segment in
 * buffer_. At each separator or terminator it climbs with shorten_path for a double-dot segment,
 * drops a single-dot segment, or else appends the segment to url_.path. "?" and "#" then open the
 * query or fragment through start_query and start_fragment. The query and fragment states rely on
 * those calls having set their fields before they write into them.
 */
#include <algorithm>
#include <array>

#include "url/code_points.hpp"
#include "url/parser.hpp"
#include "url/percent_encoding.hpp"
#include "url/windows_drive_letter.hpp"

namespace kivo::url_internal {
namespace {

bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower_case) {
  // Only text is lower-cased, so the second argument must already be in lower case.
  return text.size() == lower_case.size() &&
         std::equal(text.begin(), text.end(), lower_case.begin(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

// "." and ".." count in their percent-encoded spellings too, so "%2e%2E" climbs a level.
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ascii_case_insensitive(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  // Matching ignores case, so ".%2E" and "%2E%2e" also count.
  constexpr std::array<std::string_view, 4> spellings{"..", ".%2e", "%2e.", "%2e%2e"};
  return std::any_of(spellings.begin(), spellings.end(), [&](std::string_view spelling) {
    return equals_ascii_case_insensitive(segment, spelling);
  });
}

}  // namespace

bool UrlParser::path_start_state(int c) {
  // In special URLs one leading slash or backslash is consumed here. Any other byte is read again
  // by path_state.
  if (url_is_special()) {
    state_ = State::path;
    if (c != '/' && c != '\\')
      --pointer_;
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != end_of_input) {
    state_ = State::path;
    if (c != '/')
      --pointer_;
  }
  return true;
}

bool UrlParser::path_state(int c) {
  if (c != end_of_input && c != '?' && c != '#' && !is_path_separator(c)) {
    // Each byte is encoded on its own, so a two-byte UTF-8 character becomes two "%XX" escapes.
    append_percent_encoded(buffer_,
                           std::string_view(input_).substr(static_cast<std::size_t>(pointer_), 1),
                           EncodeSet::path);
    return true;
  }
  // A "." or ".." at the very end still leaves a trailing slash: "/a/.." is "/".
  const bool path_ends_here = !is_path_separator(c);
  if (is_double_dot_segment(buffer_)) {
    // With "/a/b/../c", the slash after ".." shortens [a, b] to [a] with nothing appended, and "c"
    // then gives [a, c].
    shorten_path();
    if (path_ends_here)
      url_.path.emplace_back();
  } else if (is_single_dot_segment(buffer_)) {
    if (path_ends_here)
      url_.path.emplace_back();
  } else {
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
      // The drive letter's second byte is stored as ":", the form shorten_path protects.
      buffer_[1] = ':';
    }
    url_.path.push_back(std::move(buffer_));
  }
  buffer_.clear();
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  }
  return true;
}

// A space right before "?" or "#" is written "%20", so the path does not end in a space that a
// serializer or a later parse could strip.
bool UrlParser::opaque_path_state(int c) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
    url_.opaque_path += "%20";
  } else if (c != end_of_input) {
    append_percent_encoded(url_.opaque_path,
                           std::string_view(input_).substr(static_cast<std::size_t>(pointer_), 1),
                           EncodeSet::c0_control);
  }
  return true;
}

bool UrlParser::query_state(int c) {
  if (c != end_of_input && c != '#') {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  // url_.query is engaged here because the query state is only entered through start_query.
  append_percent_encoded(*url_.query, buffer_,
                         url_is_special() ? EncodeSet::special_query : EncodeSet::query);
  buffer_.clear();
  if (c == '#') {
    start_fragment();
  }
  return true;
}

bool UrlParser::fragment_state(int c) {
  if (c != end_of_input) {
    // Unlike the query, the fragment is encoded byte by byte as it is read; start_fragment has
    // already made url_.fragment engaged.
    append_percent_encoded(*url_.fragment,
                           std::string_view(input_).substr(static_cast<std::size_t>(pointer_), 1),
                           EncodeSet::fragment);
  }
  return true;
}

}  // namespace kivo::url_internal
