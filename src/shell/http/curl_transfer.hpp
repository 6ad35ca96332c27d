#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shell/http/curl_handles.hpp"
#include "shell/http/http_client.hpp"
#include "shell/http/http_client_options.hpp"

namespace kivo::shell {

// One GET on a multi handle of its own. Nothing runs in the background: the transfer moves only
// while await_headers() or next_chunk() pumps it, and curl is paused whenever a received piece has
// not been taken yet, so at most one piece is held. Destroying it closes the connection.
class CurlTransfer final : public HttpBody {
 public:
  static std::expected<std::unique_ptr<CurlTransfer>, HttpError> create(
      const HttpClientOptions& options, std::string_view url, std::span<const HttpHeader> headers);

  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;
  ~CurlTransfer() override;

  // Sends the request and returns once the final answer's headers are in (or its body starts, or
  // the transfer ends). A failure after the headers is left for next_chunk() to report.
  std::expected<void, HttpError> await_headers();

  int status() const;
  std::optional<std::uint64_t> content_length() const;
  std::vector<HttpHeader> response_headers() const;

  HttpChunk next_chunk() override;

 private:
  CurlTransfer(CurlEasy easy, CurlMulti multi, CurlSlist request_headers, bool follows_redirects,
               std::stop_token stop);

  // Ends a wait in curl_multi_poll from the thread that asks for the stop.
  struct WakeMulti {
    CURLM* multi;
    void operator()() const { curl_multi_wakeup(multi); }
  };

  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  void note_end_of_header_block();

  template <class Ready>
  void run_until(Ready ready);
  void collect_outcome();
  void finish_with(HttpError error);

  // Declared before the handles that point at them, so they outlive those handles.
  char error_text_[CURL_ERROR_SIZE] = {};
  CurlSlist request_headers_;
  CurlMulti multi_;
  CurlEasy easy_;
  bool follows_redirects_;
  bool attached_ = false;
  bool headers_final_ = false;
  bool paused_ = false;
  bool finished_ = false;
  std::optional<HttpError> failure_;
  std::string pending_;
  std::stop_token stop_;
  // Last, so that it is gone before the multi handle it wakes.
  std::optional<std::stop_callback<WakeMulti>> wake_on_stop_;
};

}  // namespace kivo::shell
