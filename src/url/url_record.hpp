#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace kivo::url_internal {

// The URL record the parser builds: the path as a list of segments, or as one opaque string.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// A Url's path is opaque exactly when it has no host and the path does not begin with "/": the
// parser gives every other URL without a host a path of at least one segment.
UrlRecord record_from_url(const Url& url);

Url url_from_record(UrlRecord&& record);

}  // namespace kivo::url_internal
