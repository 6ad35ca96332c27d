/*
 * Converts between a serialized Url and the parser's UrlRecord: the path string is split into
 * segments or kept opaque, and segments are joined back, each behind one slash.
 */
#include "url/url_record.hpp"

namespace kivo::url_internal {

UrlRecord record_from_url(const Url& url) {
  UrlRecord record;
  record.scheme = url.scheme;
  record.username = url.username;
  record.password = url.password;
  record.host = url.host;
  record.port = url.port;
  record.query = url.query;
  record.fragment = url.fragment;
  if (!url.host && !url.path.starts_with('/')) {
    record.has_opaque_path = true;
    record.opaque_path = url.path;
    return record;
  }
  // Each segment begins at a slash: "/a//b" yields "a", "", "b"; "/" yields one empty segment; an
  // empty path yields none.
  for (std::size_t start = 0; start < url.path.size();) {
    const std::size_t slash = url.path.find('/', start + 1);
    const std::size_t end = slash == std::string::npos ? url.path.size() : slash;
    record.path.push_back(url.path.substr(start + 1, end - start - 1));
    start = end;
  }
  return record;
}

Url url_from_record(UrlRecord&& record) {
  Url url{.scheme = std::move(record.scheme),
          .username = std::move(record.username),
          .password = std::move(record.password),
          .host = std::move(record.host),
          .port = record.port,
          .path = {},
          .query = std::move(record.query),
          .fragment = std::move(record.fragment)};
  if (record.has_opaque_path) {
    url.path = std::move(record.opaque_path);
  } else {
    // Joining reverses the split: segments "a", "", "b" give "/a//b", and no segments give an
    // empty path.
    for (const std::string& segment : record.path)
      url.path += "/" + segment;
  }
  return url;
}

}  // namespace kivo::url_internal
