/*
 * Looks up a scheme name in a fixed table of the six special schemes, answering whether it is
 * special and which default port it has; file is special without a default port.
 */
#include "url/scheme.hpp"

#include <array>
#include <utility>

namespace kivo::url_internal {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& special : special_schemes) {
    if (special.name == scheme)
      return &special;
  }
  return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return find_special_scheme(scheme) != nullptr;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special_scheme(scheme);
  // Unknown schemes and file both answer no port, so this alone cannot tell them apart.
  return special ? special->default_port : std::nullopt;
}

}  // namespace kivo::url_internal
