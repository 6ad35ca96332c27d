#include "shell/updater/package_binding.hpp"

#include <optional>
#include <ranges>

namespace kivo::shell {
namespace {

// The value of the one field of that name; none when it is missing or given twice.
std::optional<std::string_view> only_field(std::string_view comment, std::string_view name) {
  std::optional<std::string_view> found;
  for (auto part : std::views::split(comment, '\t')) {
    const std::string_view field(part.begin(), part.end());
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || field.substr(0, colon) != name)
      continue;
    if (found)
      return std::nullopt;
    found = field.substr(colon + 1);
  }
  return found;
}

}  // namespace

bool is_signed_as(std::string_view trusted_comment, std::string_view version,
                  std::string_view file_name) {
  return !version.empty() && !file_name.empty() &&
         only_field(trusted_comment, "version") == version &&
         only_field(trusted_comment, "file") == file_name;
}

}  // namespace kivo::shell
