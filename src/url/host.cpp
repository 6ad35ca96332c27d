/*
 * Turns a URL's host text into its serialized form by one of three routes. Bracketed input goes to
 * the IPv6 parser and is serialized back inside brackets. An opaque host is checked for forbidden
 * code points and then percent-encoded. Any other host is percent-decoded and converted by
 * domain_to_ascii; if its last label is numeric, it is also parsed and serialized as IPv4.
 */
#include "url/host.hpp"

#include <algorithm>

#include "url/code_points.hpp"
#include "url/domain_to_ascii.hpp"
#include "url/ipv4.hpp"
#include "url/ipv6.hpp"
#include "url/percent_encoding.hpp"
#include "url/utf8.hpp"

namespace kivo::url_internal {
namespace {

std::optional<std::string> parse_opaque_host(std::string_view input) {
  // The forbidden check runs on the raw bytes first, so the C0-control encoding below only has to
  // escape control and non-ASCII bytes.
  const bool forbidden = std::any_of(input.begin(), input.end(), [](char c) {
    return is_forbidden_host_code_point(static_cast<unsigned char>(c));
  });
  if (forbidden)
    return std::nullopt;
  std::string host;
  append_percent_encoded(host, input, EncodeSet::c0_control);
  return host;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']'))
      return std::nullopt;
    // The brackets are stripped before parsing and put back around the canonical form, so
    // "[0:0::1]" comes out as "[::1]".
    const std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address)
      return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque)
    return parse_opaque_host(input);
  const std::optional<std::string> ascii_domain =
      domain_to_ascii(replace_invalid_utf8(percent_decode(input)));
  if (!ascii_domain)
    return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    const std::optional<std::uint32_t> address = parse_ipv4(*ascii_domain);
    if (!address)
      return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace kivo::url_internal
