/*
 * Turns curl's easy and multi result codes into the shell's coarse HttpError kinds and keeps a
 * readable message with each. Any code not listed maps to transfer_failed, so an unexpected curl
 * code counts as a failed transfer rather than a caller mistake.
 */
#include "shell/http/curl_error.hpp"

#include <string>

namespace kivo::shell {

namespace {

HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpErrorKind::scheme_refused;
    case CURLE_URL_MALFORMAT:
      return HttpErrorKind::invalid_request;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::connect_failed;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::timed_out;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpErrorKind::tls_failed;
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return HttpErrorKind::setup_failed;
    default:
      return HttpErrorKind::transfer_failed;
  }
}

}  // namespace

HttpError http_error_from_curl(CURLcode code, const char* detail) {
  // The transfer's error buffer is more specific than the generic text for the code, so it is used
  // whenever it is non-empty; a null or empty buffer falls back to curl_easy_strerror.
  std::string message = detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code);
  return HttpError{kind_of(code), std::move(message)};
}

HttpError http_error_from_multi(CURLMcode code) {
  // Only running out of memory counts as a setup failure; every other multi error is a failed
  // transfer.
  HttpErrorKind kind =
      code == CURLM_OUT_OF_MEMORY ? HttpErrorKind::setup_failed : HttpErrorKind::transfer_failed;
  return HttpError{kind, curl_multi_strerror(code)};
}

}  // namespace kivo::shell
