// Versions as the update feed names them: MAJOR.MINOR.PATCH with an optional pre-release and build
// part, ordered by the Semantic Versioning 2.0.0 precedence rules.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers; empty for a release.
  std::vector<std::string> pre_release;
  // Ignored by precedence.
  std::string build;
};

// None unless the whole text is a version by the grammar: no leading zeros in numbers, no empty
// identifiers, only ASCII letters, digits and "-" in identifiers, no "v" prefix or white space.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: a pre-release sorts before its release; build parts never matter.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace kivo::shell
