#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::testing {

inline constexpr int crash_record_count = 3;

inline std::string crash_record_name(std::uint64_t sequence) {
  return "record-" + std::to_string(sequence % crash_record_count) + ".json";
}

// The value of the sequence-th write: its number, then a filler whose length and letter change
// from one write to the next, so that a torn or mixed file cannot pass for any value.
inline std::string crash_value(std::uint64_t sequence) {
  const auto filler_length = static_cast<std::size_t>(1 + (sequence * 7919) % 60000);
  return "value " + std::to_string(sequence) + " " +
         std::string(filler_length, static_cast<char>('a' + sequence % 26));
}

// Whether the content is exactly one of the values crash_value gives.
inline bool is_crash_value(std::string_view content) {
  constexpr std::string_view prefix = "value ";
  if (!content.starts_with(prefix)) {
    return false;
  }
  const std::size_t end = content.find(' ', prefix.size());
  if (end == std::string_view::npos || end == prefix.size()) {
    return false;
  }
  std::uint64_t sequence = 0;
  for (const char digit : content.substr(prefix.size(), end - prefix.size())) {
    if (digit < '0' || digit > '9') {
      return false;
    }
    sequence = sequence * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return content == crash_value(sequence);
}

}  // namespace kivo::testing
