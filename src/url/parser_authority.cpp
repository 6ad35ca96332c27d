/*
 * Holds the authority, host and port states. authority_state buffers bytes until an "@", where it
 * flushes them into the username and password, or until the authority ends. It then rewinds
 * pointer_ so host_state reads the host and port text again. host_state hands its buffer to
 * parse_host on a ":" outside brackets or at the authority's end. port_state turns the digits into
 * a port, after which the path starts.
 */
#include "url/code_points.hpp"
#include "url/host.hpp"
#include "url/parser.hpp"
#include "url/percent_encoding.hpp"
#include "url/scheme.hpp"

namespace kivo::url_internal {

bool UrlParser::authority_state(int c) {
  if (c == '@') {
    // Only the last "@" ends the user info; an earlier one belongs to it.
    if (at_sign_seen_)
      buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (const char code_point : buffer_) {
      // Only the first ":" splits the fields; later ones are encoded into the password, so
      // "u:p:q@h" gives "u" and "p%3Aq".
      if (code_point == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password : url_.username;
      append_percent_encoded(target, std::string_view(&code_point, 1), EncodeSet::userinfo);
    }
    buffer_.clear();
    return true;
  }
  if (ends_authority(c)) {
    if (at_sign_seen_ && buffer_.empty())
      return false;
    // Read the text after the user info again, this time as host and port.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
    return true;
  }
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool UrlParser::host_state(int c) {
  const bool ends_host = ends_authority(c);
  // A ":" inside brackets belongs to an IPv6 literal, not a port.
  if ((c == ':' && !inside_brackets_) || ends_host) {
    if (ends_host) {
      --pointer_;
      if (url_is_special() && buffer_.empty())
        return false;
    } else if (buffer_.empty()) {
      return false;
    }
    std::optional<std::string> host = parse_host(buffer_, !url_is_special());
    if (!host)
      return false;
    url_.host = std::move(host);
    buffer_.clear();
    state_ = ends_host ? State::path_start : State::port;
    return true;
  }
  if (c == '[')
    inside_brackets_ = true;
  if (c == ']')
    inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool UrlParser::port_state(int c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  // Any other byte fails the port, as in "h:8a".
  if (!ends_authority(c))
    return false;
  if (!buffer_.empty()) {
    unsigned long port = 0;
    for (const char digit : buffer_) {
      // The bound is checked after each digit, so the value cannot overflow: "65536" fails, and
      // "0080" is 80.
      port = port * 10 + static_cast<unsigned long>(digit - '0');
      if (port > 65535)
        return false;
    }
    const auto value = static_cast<std::uint16_t>(port);
    if (default_port(url_.scheme) == value) {
      url_.port.reset();
    } else {
      url_.port = value;
    }
    buffer_.clear();
  }
  state_ = State::path_start;
  --pointer_;
  return true;
}

}  // namespace kivo::url_internal
