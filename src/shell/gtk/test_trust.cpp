// Compiled into test-profile builds only (see CMakeLists.txt).
#include "shell/gtk/test_trust.hpp"

#include <array>
#include <string>

#include "kivo/build_settings.hpp"
#include "shell/gtk/gobject_ref.hpp"

namespace kivo::shell::gtk {

// Reads the certificate from a path fixed at build time and allows that one certificate for each
// listed fixture host; a failed read returns before the context is changed.
ShellResult<> trust_test_fixtures(WebKitWebContext* context) {
  GError* raw_error = nullptr;
  auto certificate =
      adopt_ref(g_tls_certificate_new_from_file(KIVO_TEST_TLS_CERTIFICATE, &raw_error));
  // Adopted at once so the error is freed on both paths.
  GErrorRef error(raw_error);
  if (!certificate)
    return shell_failure("the test fixtures' certificate could not be read: " +
                         error_text(error.get()));
  namespace settings = kivo::build_settings;
  const std::array hosts{settings::market_host,    settings::cdn_host,
                         settings::rpc_host,       settings::api_host,
                         settings::image_cdn_host, settings::social_image_host};
  for (const auto host : hosts)
    webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(),
                                                      std::string(host).c_str());
  return {};
}

}  // namespace kivo::shell::gtk
