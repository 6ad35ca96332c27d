#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/http/http_error.hpp"

namespace kivo::shell {

struct HttpHeader {
  std::string name;
  std::string value;
};

// The next piece of a body as it was received, std::nullopt once the body has ended, or why it
// could not be read. Pieces are bytes; std::string only holds them.
using HttpChunk = std::expected<std::optional<std::string>, HttpError>;

// A body that is still arriving. It is pulled piece by piece so that a caller can stop at a size
// limit or report progress without the whole body ever being held; dropping it ends the request.
class HttpBody {
 public:
  virtual ~HttpBody() = default;
  virtual HttpChunk next_chunk() = 0;
};

// The answer to one request once its headers are in. Not safe to share between threads; each
// request's response belongs to the thread reading it.
class HttpResponse {
 public:
  HttpResponse(int status, std::optional<std::uint64_t> content_length,
               std::vector<HttpHeader> headers, std::unique_ptr<HttpBody> body);

  int status() const { return status_; }
  // The length the response announced (Content-Length), when it announced one.
  std::optional<std::uint64_t> content_length() const { return content_length_; }
  // The final answer's header fields in the order received; a redirect that was followed and
  // interim answers (1xx) leave nothing here.
  const std::vector<HttpHeader>& headers() const { return headers_; }
  // The first field of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  HttpChunk next_chunk() { return body_->next_chunk(); }

 private:
  int status_;
  std::optional<std::uint64_t> content_length_;
  std::vector<HttpHeader> headers_;
  std::unique_ptr<HttpBody> body_;
};

// Sends GET requests. Calls block until the answer's headers are in, so callers run them on the
// blocking pool; one client may serve several threads at once, each with its own requests.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual std::expected<HttpResponse, HttpError> get(std::string_view url,
                                                     std::span<const HttpHeader> headers) const = 0;
};

}  // namespace kivo::shell
