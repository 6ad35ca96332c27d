#pragma once

#include <string>

namespace kivo::shell {

// Coarse enough for a caller to tell its own mistakes (a refused scheme, an unsendable header) from
// the network or the peer failing; the message carries the detail.
enum class HttpErrorKind {
  tls_provider_already_installed,  // install_tls_provider() already ran in this process
  setup_failed,                    // the client or the request could not be set up
  scheme_refused,                  // the client does not allow the URL's scheme; nothing was sent
  invalid_request,                 // the URL or a header cannot be sent as given; nothing was sent
  connect_failed,                  // no connection to the host could be made
  tls_failed,                      // TLS handshake failed or the peer's certificate is not trusted
  timed_out,                       // the connect or the total time limit ran out
  transfer_failed,                 // the connection broke or the answer is not valid HTTP
  cancelled,                       // the request's stop token asked it to end
};

struct HttpError {
  HttpErrorKind kind;
  std::string message;
};

}  // namespace kivo::shell
