/*
 * Serves the app's bundled assets to WebKit under the local scheme. register_local_pages installs
 * serve as the scheme's handler with the policy as its data, and marks the scheme secure and
 * CORS-enabled; the policy must outlive the context, since serve dereferences it on every request.
 * serve answers 404 for an unparsable address, another host or a missing asset, and otherwise 200
 * with a content type chosen from the path's extension and, for HTML, a Content-Security-Policy
 * header.
 */
#include "shell/gtk/local_pages.hpp"

#include <libsoup/soup.h>

#include <array>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ref.hpp"

namespace kivo::shell::gtk {

namespace {

// An empty suffix always matches.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Finishes the request with an empty, zero-length text/plain body and the given status.
void answer_status(WebKitURISchemeRequest* request, guint status, const char* reason) {
  auto stream = adopt_ref(g_memory_input_stream_new());
  auto response = adopt_ref(webkit_uri_scheme_response_new(stream.get(), 0));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer policy_pointer) {
  const auto& policy = *static_cast<const ShellPolicy*>(policy_pointer);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = parse_url(uri != nullptr ? uri : "");
  // Only the expected host is served; any other, or an address that does not parse, gets 404.
  if (!parsed || parsed->host != std::string(local_host)) {
    answer_status(request, 404, "Not Found");
    return;
  }
  // Only the bare root maps to /index.html; other paths, directories such as /docs/ included, go
  // to the asset lookup unchanged.
  const std::string path = parsed->path == "/" ? "/index.html" : parsed->path;
  // A policy without an asset function serves nothing.
  auto bytes = policy.asset ? policy.asset(path) : std::nullopt;
  if (!bytes) {
    answer_status(request, 404, "Not Found");
    return;
  }
  // The stream owns a copy of the bytes, since WebKit may read it after this call returns.
  auto* owned = new std::string(std::move(*bytes));
  const auto length = static_cast<gint64>(owned->size());
  // The GBytes points into the string without copying and deletes it when its last reference goes.
  auto data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
  auto stream = adopt_ref(g_memory_input_stream_new_from_bytes(data));
  // The stream holds its own reference to the bytes, so this one is dropped.
  g_bytes_unref(data);
  auto response = adopt_ref(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // The table's views point at string literals, so data() is NUL-terminated.
  webkit_uri_scheme_response_set_content_type(response.get(), content_type_for(path).data());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Given headers replace the response's own, so the content type is repeated among them.
  soup_message_headers_append(headers, "Content-Type", content_type_for(path).data());
  if (ends_with(path, ".html") && policy.content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy",
                                policy.content_security_policy(path).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  // The first match in table order wins; matching is case-sensitive, so index.HTML falls through
  // to application/octet-stream.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : types)
    if (ends_with(path, extension))
      return type;
  return "application/octet-stream";
}

void register_local_pages(WebKitWebContext* context, const ShellPolicy& policy) {
  const std::string scheme(local_scheme);
  // The policy is passed without a destroy notify, so the context only borrows it; serve casts it
  // back to const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve,
                                         const_cast<ShellPolicy*>(&policy), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kivo::shell::gtk
