#pragma once

#include <string_view>

#include "url/code_points.hpp"

// File URLs keep a Windows drive letter ("C:" or "C|") as their first path segment: ".." never
// removes it and a relative reference that starts with one replaces the base's path.
namespace kivo::url_internal {

constexpr bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

constexpr bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

constexpr bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
    return false;
  if (text.size() == 2)
    return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

}  // namespace kivo::url_internal
