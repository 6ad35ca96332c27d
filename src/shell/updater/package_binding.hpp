// What a package's signature says the package is. The trusted comment, which the signature covers
// together with the package, names the version and the file name the release host publishes it
// under, as tab-separated "name:value" fields in any order:
//
//   timestamp:1765843200	file:kivostall-desktop.tar	version:0.2.0
//
// (`minisign -S -t "…"` writes it.) A package is installed as a version only when its comment
// names that version and the offered download's file name, each exactly once, so that a validly
// signed package of one version or platform cannot be offered as another.
#pragma once

#include <string_view>

namespace kivo::shell {

bool is_signed_as(std::string_view trusted_comment, std::string_view version,
                  std::string_view file_name);

}  // namespace kivo::shell
