/*
 * Drives the URL state machine and holds its scheme, no-scheme, relative and special-slash states.
 * The constructor cleans the input once, and run then feeds one byte at a time to step, which
 * dispatches on state_. States share url_, buffer_ and pointer_. A state that switches and
 * decrements pointer_ has the same byte handed to its successor, one that increments pointer_
 * skips a byte, and setting pointer_ to -1 restarts from the first byte. parse_url wraps the
 * machine for Url values, converting the base in and the result out.
 */
#include "url/parser.hpp"

#include <algorithm>

#include "url/code_points.hpp"
#include "url/scheme.hpp"
#include "url/utf8.hpp"
#include "url/windows_drive_letter.hpp"

namespace kivo::url_internal {
namespace {

// Leading and trailing C0 controls and spaces go, then every tab and newline wherever it is.
std::string clean_input(std::string_view input) {
  while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) {
    input.remove_prefix(1);
  }
  while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) {
    input.remove_suffix(1);
  }
  std::string cleaned;
  cleaned.reserve(input.size());
  for (const char c : input) {
    if (!is_ascii_tab_or_newline(c))
      cleaned.push_back(c);
  }
  return replace_invalid_utf8(cleaned);
}

}  // namespace

UrlParser::UrlParser(std::string_view input, const UrlRecord* base)
    : input_(clean_input(input)), base_(base) {}

std::optional<UrlRecord> UrlParser::run() {
  const auto size = static_cast<std::ptrdiff_t>(input_.size());
  while (true) {
    if (!step(peek(0)))
      return std::nullopt;
    if (pointer_ >= size)
      break;
    ++pointer_;
  }
  return std::move(url_);
}

int UrlParser::peek(std::ptrdiff_t offset) const {
  const std::ptrdiff_t index = pointer_ + offset;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(input_.size()))
    return end_of_input;
  return static_cast<unsigned char>(input_[static_cast<std::size_t>(index)]);
}

std::string_view UrlParser::rest() const {
  // pointer_ is -1 right after a restart, so it is clamped to the first byte.
  const auto start = static_cast<std::size_t>(std::max<std::ptrdiff_t>(pointer_, 0));
  return start >= input_.size() ? std::string_view{} : std::string_view(input_).substr(start);
}

std::string_view UrlParser::remaining() const {
  const std::string_view from_here = rest();
  // With "//x" and pointer_ on the first slash, rest() is "//x" and this is "/x"; at or past the
  // end both are empty.
  return from_here.empty() ? from_here : from_here.substr(1);
}

bool UrlParser::url_is_special() const {
  return is_special_scheme(url_.scheme);
}

bool UrlParser::is_path_separator(int c) const {
  return c == '/' || (c == '\\' && url_is_special());
}

bool UrlParser::ends_authority(int c) const {
  // A backslash ends the authority only for special schemes, because is_path_separator checks
  // url_.scheme.
  return c == end_of_input || c == '?' || c == '#' || is_path_separator(c);
}

void UrlParser::start_query() {
  // The query becomes an empty string, not null, so "?" alone keeps an empty query, and
  // query_state can dereference url_.query.
  url_.query = "";
  state_ = State::query;
}

void UrlParser::start_fragment() {
  url_.fragment = "";
  state_ = State::fragment;
}

void UrlParser::shorten_path() {
  if (url_.scheme == "file" && url_.path.size() == 1 &&
      is_normalized_windows_drive_letter(url_.path.front())) {
    return;
  }
  if (!url_.path.empty())
    url_.path.pop_back();
}

void UrlParser::copy_base_authority() {
  // base_ is dereferenced without a check. The callers are only reached with a base: no_scheme
  // fails without one, and special_relative_or_authority needs a base with the same scheme.
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
}

bool UrlParser::step(int c) {
  switch (state_) {
    case State::scheme_start:
      return scheme_start_state(c);
    case State::scheme:
      return scheme_state(c);
    case State::no_scheme:
      return no_scheme_state(c);
    case State::special_relative_or_authority:
      return special_relative_or_authority_state(c);
    case State::path_or_authority:
      return path_or_authority_state(c);
    case State::relative:
      return relative_state(c);
    case State::relative_slash:
      return relative_slash_state(c);
    case State::special_authority_slashes:
      return special_authority_slashes_state(c);
    case State::special_authority_ignore_slashes:
      return special_authority_ignore_slashes_state(c);
    case State::authority:
      return authority_state(c);
    case State::host:
      return host_state(c);
    case State::port:
      return port_state(c);
    case State::file:
      return file_state(c);
    case State::file_slash:
      return file_slash_state(c);
    case State::file_host:
      return file_host_state(c);
    case State::path_start:
      return path_start_state(c);
    case State::path:
      return path_state(c);
    case State::opaque_path:
      return opaque_path_state(c);
    case State::query:
      return query_state(c);
    case State::fragment:
      return fragment_state(c);
  }
  // Reached only for a value outside the enum, which fails the parse.
  return false;
}

bool UrlParser::scheme_start_state(int c) {
  if (is_ascii_alpha(c)) {
    // Scheme letters are lower-cased as they are read, so "HTTP:" gives the scheme "http".
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    state_ = State::scheme;
  } else {
    state_ = State::no_scheme;
    --pointer_;
  }
  return true;
}

bool UrlParser::scheme_state(int c) {
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    return true;
  }
  if (c != ':') {
    // Not a scheme after all: start over, reading the whole input as a relative reference.
    buffer_.clear();
    state_ = State::no_scheme;
    // run increments pointer_ before the next step, so -1 makes no_scheme start at the first byte;
    // "ab/c" is read again in full as a relative reference.
    pointer_ = -1;
    return true;
  }
  // buffer_ is cleared after the move so the next state starts from a known empty buffer.
  url_.scheme = std::move(buffer_);
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::file;
  } else if (url_is_special() && base_ && base_->scheme == url_.scheme) {
    state_ = State::special_relative_or_authority;
  } else if (url_is_special()) {
    state_ = State::special_authority_slashes;
  } else if (remaining().starts_with('/')) {
    state_ = State::path_or_authority;
    ++pointer_;
  } else {
    // Anything else, such as "mailto:x", takes the rest as an opaque path.
    url_.has_opaque_path = true;
    state_ = State::opaque_path;
  }
  return true;
}

bool UrlParser::no_scheme_state(int c) {
  // Without a base there is nothing to resolve against; a base with an opaque path accepts only a
  // fragment-only reference such as "#f".
  if (!base_ || (base_->has_opaque_path && c != '#'))
    return false;
  if (base_->has_opaque_path) {
    url_.scheme = base_->scheme;
    url_.has_opaque_path = true;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    start_fragment();
  } else {
    state_ = base_->scheme == "file" ? State::file : State::relative;
    --pointer_;
  }
  return true;
}

bool UrlParser::special_relative_or_authority_state(int c) {
  // On "//" the increment lands on the second slash and run's increment passes it, so the
  // authority starts right after.
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    state_ = State::relative;
    --pointer_;
  }
  return true;
}

bool UrlParser::path_or_authority_state(int c) {
  if (c == '/') {
    state_ = State::authority;
  } else {
    state_ = State::path;
    --pointer_;
  }
  return true;
}

bool UrlParser::relative_state(int c) {
  // The scheme is set first because is_path_separator depends on it being special.
  url_.scheme = base_->scheme;
  if (is_path_separator(c)) {
    state_ = State::relative_slash;
    return true;
  }
  copy_base_authority();
  // If the reference is empty, the base's path and query stay, and only the fragment is dropped.
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != end_of_input) {
    url_.query.reset();
    // With base path [a, b] and reference "c", this leaves [a], and path_state then appends "c".
    shorten_path();
    state_ = State::path;
    --pointer_;
  }
  return true;
}

bool UrlParser::relative_slash_state(int c) {
  if (url_is_special() && (c == '/' || c == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = State::authority;
  } else {
    copy_base_authority();
    state_ = State::path;
    --pointer_;
  }
  return true;
}

bool UrlParser::special_authority_slashes_state(int c) {
  // Ignore-slashes is next whether or not two slashes follow; in the else case the decrement lets
  // it see this byte again.
  state_ = State::special_authority_ignore_slashes;
  if (c == '/' && remaining().starts_with('/')) {
    ++pointer_;
  } else {
    --pointer_;
  }
  return true;
}

bool UrlParser::special_authority_ignore_slashes_state(int c) {
  if (c != '/' && c != '\\') {
    state_ = State::authority;
    --pointer_;
  }
  return true;
}

}  // namespace kivo::url_internal

namespace kivo {

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  std::optional<url_internal::UrlRecord> base_record;
  if (base)
    base_record = url_internal::record_from_url(*base);
  std::optional<url_internal::UrlRecord> record =
      url_internal::UrlParser(input, base_record ? &*base_record : nullptr).run();
  if (!record)
    return std::nullopt;
  return url_internal::url_from_record(std::move(*record));
}

}  // namespace kivo
