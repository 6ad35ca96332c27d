/*
 * Drives one GET through curl's multi interface on the calling thread. create checks the headers,
 * configures the easy handle and points curl's body and header callbacks at the transfer.
 * await_headers attaches the handle and pumps until the final header block ends or a body piece
 * arrives. next_chunk then pumps one piece at a time, pausing curl while a piece is still untaken.
 * finished_, failure_ and pending_ are the state they share, and a stop request ends any pump with
 * cancelled.
 */
#include "shell/http/curl_transfer.hpp"

#include <utility>

#include "shell/http/curl_error.hpp"
#include "shell/http/curl_option_setter.hpp"
#include "shell/http/curl_request.hpp"

namespace kivo::shell {

namespace {

// curl_multi_poll returns sooner whenever curl's own timers (the time limits) are due, so this
// only bounds how long a wait lasts without any news.
constexpr int poll_slice_ms = 1000;

}  // namespace

std::expected<std::unique_ptr<CurlTransfer>, HttpError> CurlTransfer::create(
    const HttpClientOptions& options, std::string_view url, std::span<const HttpHeader> headers) {
  // Headers are checked before any handle exists, so a bad header costs no curl set-up.
  auto request_headers = header_list(headers);
  if (!request_headers) {
    return std::unexpected(std::move(request_headers.error()));
  }
  CurlEasy easy(curl_easy_init());
  CurlMulti multi(curl_multi_init());
  if (!easy || !multi) {
    return std::unexpected(HttpError{HttpErrorKind::setup_failed, "cannot create a curl handle"});
  }
  if (auto configured = configure_get(easy.get(), options, url); !configured) {
    return std::unexpected(std::move(configured.error()));
  }
  // The constructor is private, hence the plain new. The callbacks below need the object's final
  // heap address, so they are set only after this.
  std::unique_ptr<CurlTransfer> transfer(new CurlTransfer(std::move(easy), std::move(multi),
                                                          std::move(*request_headers),
                                                          options.follow_redirects, options.stop));

  CurlOptionSetter curl_options(transfer->easy_.get());
  // Signals cannot be used for time limits in a process with many threads.
  curl_options.set(CURLOPT_NOSIGNAL, 1L);
  curl_options.set(CURLOPT_ERRORBUFFER, transfer->error_text_);
  curl_options.set(CURLOPT_HTTPHEADER, transfer->request_headers_.get());
  curl_options.set(CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
  curl_options.set(CURLOPT_WRITEDATA, static_cast<void*>(transfer.get()));
  curl_options.set(CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl_options.set(CURLOPT_HEADERDATA, static_cast<void*>(transfer.get()));
  if (auto configured = curl_options.result(); !configured) {
    return std::unexpected(std::move(configured.error()));
  }
  return transfer;
}

CurlTransfer::CurlTransfer(CurlEasy easy, CurlMulti multi, CurlSlist request_headers,
                           bool follows_redirects, std::stop_token stop)
    : request_headers_(std::move(request_headers)),
      multi_(std::move(multi)),
      easy_(std::move(easy)),
      follows_redirects_(follows_redirects),
      stop_(std::move(stop)) {
  // If the stop was already requested, the callback fires here in the constructor. run_until
  // checks the token before each step, so the request still ends as cancelled.
  wake_on_stop_.emplace(stop_, WakeMulti{multi_.get()});
}

CurlTransfer::~CurlTransfer() {
  // The easy handle is in the multi handle only after await_headers added it. It is taken out
  // here, before the members themselves are destroyed.
  if (attached_) {
    curl_multi_remove_handle(multi_.get(), easy_.get());
  }
}

std::expected<void, HttpError> CurlTransfer::await_headers() {
  if (CURLMcode code = curl_multi_add_handle(multi_.get(), easy_.get()); code != CURLM_OK) {
    return std::unexpected(http_error_from_multi(code));
  }
  attached_ = true;
  run_until([this] { return headers_final_ || !pending_.empty(); });
  // For example, a timeout while the body streams sets failure_ with headers_final_ already true,
  // so this returns success and next_chunk reports timed_out.
  if (failure_ && !headers_final_) {
    return std::unexpected(*failure_);
  }
  return {};
}

int CurlTransfer::status() const {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

std::optional<std::uint64_t> CurlTransfer::content_length() const {
  // curl reports -1 for a length it could not learn; a failed query also reads as absent.
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::vector<HttpHeader> CurlTransfer::response_headers() const {
  std::vector<HttpHeader> headers;
  // Request -1 is the last one made, which is the final answer when redirects were followed.
  curl_header* previous = nullptr;
  // Each call returns the field after previous, starting at the first when previous is null; a
  // null result ends the loop.
  while (curl_header* header = curl_easy_nextheader(easy_.get(), CURLH_HEADER, -1, previous)) {
    headers.push_back(HttpHeader{header->name, header->value});
    previous = header;
  }
  return headers;
}

HttpChunk CurlTransfer::next_chunk() {
  // Resuming is needed only once the held piece has been taken: pending_ empty with paused_ set
  // means curl stopped in on_body and still holds data.
  if (pending_.empty() && paused_) {
    // curl hands over the piece it kept back while paused, often before this call returns.
    paused_ = false;
    if (CURLcode code = curl_easy_pause(easy_.get(), CURLPAUSE_CONT); code != CURLE_OK) {
      finish_with(http_error_from_curl(code, error_text_));
    }
  }
  run_until([this] { return !pending_.empty(); });
  if (!pending_.empty()) {
    return std::exchange(pending_, std::string());
  }
  if (failure_) {
    return std::unexpected(*failure_);
  }
  return std::nullopt;
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<CurlTransfer*>(self);
  const size_t length = size * count;
  // A piece arriving while one is still held pauses curl, which offers the same data again after
  // CURLPAUSE_CONT.
  if (!transfer.pending_.empty()) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    transfer.pending_.assign(data, length);
  } catch (...) {
    // A short count makes curl end the transfer with a write error.
    return 0;
  }
  return length;
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self) {
  const std::string_view line(data, size * count);
  // curl calls this once per header line; only the empty line that ends a block matters, with a
  // bare LF also accepted. Returning the full length tells curl the line was taken.
  if (line == "\r\n" || line == "\n") {
    static_cast<CurlTransfer*>(self)->note_end_of_header_block();
  }
  return line.size();
}

void CurlTransfer::note_end_of_header_block() {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  // For example, 100 (interim) leaves headers_final_ false, and so does 302 when redirects are
  // followed. 200 or 404 sets it, and 302 sets it when following is off.
  const bool interim = status < 200;
  // When curl follows a redirect another header block comes; should it not follow this one after
  // all, the body or the end of the transfer still ends the wait.
  const bool may_be_followed = follows_redirects_ && status >= 300 && status < 400;
  if (!interim && !may_be_followed) {
    headers_final_ = true;
  }
}

template <class Ready>
void CurlTransfer::run_until(Ready ready) {
  // Each pass checks the stop token, lets curl do its ready work and collects a completed
  // transfer. It polls only when neither the end of the transfer nor ready() has ended the wait.
  while (!finished_ && !ready()) {
    if (stop_.stop_requested()) {
      finish_with(HttpError{HttpErrorKind::cancelled, "the request was stopped"});
      return;
    }
    int running = 0;
    CURLMcode code = curl_multi_perform(multi_.get(), &running);
    if (code == CURLM_OK) {
      collect_outcome();
      if (finished_ || ready()) {
        return;
      }
      code = curl_multi_poll(multi_.get(), nullptr, 0, poll_slice_ms, nullptr);
    }
    if (code != CURLM_OK) {
      finish_with(http_error_from_multi(code));
    }
  }
}

void CurlTransfer::collect_outcome() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) {
      finished_ = true;
      if (message->data.result != CURLE_OK) {
        failure_ = http_error_from_curl(message->data.result, error_text_);
      }
    }
  }
}

void CurlTransfer::finish_with(HttpError error) {
  finished_ = true;
  failure_ = std::move(error);
}

}  // namespace kivo::shell
