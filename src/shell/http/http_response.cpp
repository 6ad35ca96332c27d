/*
 * Holds one response's status, announced length, headers and body, and answers header lookups by
 * scanning the fields in the order received.
 */
#include <algorithm>
#include <cctype>
#include <utility>

#include "shell/http/http_client.hpp"

namespace kivo::shell {

namespace {

bool same_field_name(std::string_view a, std::string_view b) {
  // Compares byte by byte through tolower on unsigned char; names of different lengths never
  // match, and bytes that are not letters must match exactly.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

HttpResponse::HttpResponse(int status, std::optional<std::uint64_t> content_length,
                           std::vector<HttpHeader> headers, std::unique_ptr<HttpBody> body)
    : status_(status),
      content_length_(content_length),
      headers_(std::move(headers)),
      body_(std::move(body)) {}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  auto found = std::ranges::find_if(
      headers_, [name](const HttpHeader& header) { return same_field_name(header.name, name); });
  if (found == headers_.end()) {
    return std::nullopt;
  }
  return found->value;
}

}  // namespace kivo::shell
