// Where symbolic links in a folder lead, judged as the system resolves them: component by
// component, each link met on the way replaced by its target, so that a chain of links that each
// look harmless as text ("z -> ../../..", "bin -> d1/d2/d3/z/../../planted/bin") is judged by
// where it ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace kivo::shell {

// Whether a link at `link_path` (relative to `root`, inside it) with this target resolves inside
// `root`, following the links that `root` holds now. A component that does not exist (yet) is
// taken as a folder. Absolute targets and chains of more than 40 links are refused.
bool link_resolves_inside(const std::filesystem::path& root, std::string_view link_path,
                          std::string_view target);

// Whether every link anywhere under `root` resolves inside it. Later entries of an archive can
// change where an earlier link leads, so the finished tree is judged once more as a whole.
bool all_links_resolve_inside(const std::filesystem::path& root);

}  // namespace kivo::shell
