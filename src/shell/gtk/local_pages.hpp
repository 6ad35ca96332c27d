// Serves the compiled-in files on the shell's local page origin, kivo://localhost/<file>.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/app_spec.hpp"

namespace kivo::shell::gtk {

inline constexpr std::string_view local_scheme = "kivo";
inline constexpr std::string_view local_host = "localhost";

// The content type a file is served with, chosen by its extension.
std::string_view content_type_for(std::string_view path);

// Registers the scheme on the context: secure (so its pages are secure contexts, as the wallet's
// crypto needs) and CORS-enabled (so module scripts load from it), answered from the policy.
// The policy must outlive the context.
void register_local_pages(WebKitWebContext* context, const ShellPolicy& policy);

}  // namespace kivo::shell::gtk
