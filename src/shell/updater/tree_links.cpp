/*
 * Judges symbolic links by walking their targets as the kernel would. link_resolves_inside keeps a
 * stack of components below root and a queue of components still to walk. Each component that is a
 * link on the disk now is replaced by its target's components, and a ".." met with an empty stack
 * means the path leaves root. all_links_resolve_inside runs that walk for every link found under
 * root.
 */
#include "shell/updater/tree_links.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <ranges>
#include <string>
#include <vector>

namespace kivo::shell {
namespace {

namespace fs = std::filesystem;

// The kernel's own bound on links followed in one resolution.
constexpr int max_links_followed = 40;

// Empty and "." components are dropped, so "a//./b" gives ["a","b"]; ".." is kept for the walk.
std::deque<std::string> components_of(std::string_view path) {
  std::deque<std::string> components;
  for (auto part : std::views::split(path, '/')) {
    std::string component(part.begin(), part.end());
    if (!component.empty() && component != ".")
      components.push_back(std::move(component));
  }
  return components;
}

fs::path joined(const fs::path& root, const std::vector<std::string>& steps) {
  fs::path path = root;
  for (const auto& step : steps)
    path /= step;
  return path;
}

// None when the path is not a link, including when it does not exist, which the walk then takes as
// a folder. The buffer is one byte longer than lstat's size, so a target that grew shows up as a
// full buffer.
std::optional<std::string> link_target_at(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
    return std::nullopt;
  std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  // A link that cannot be read, or that changed size meanwhile, is judged as leading nowhere.
  if (length < 0 || static_cast<std::size_t>(length) >= target.size())
    return std::string("/");
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

bool link_resolves_inside(const fs::path& root, std::string_view link_path,
                          std::string_view target) {
  if (target.empty() || target.front() == '/')
    return false;
  std::deque<std::string> link_steps = components_of(link_path);
  if (link_steps.empty())
    return false;
  // Resolution starts in the folder that holds the link.
  std::vector<std::string> position(link_steps.begin(), link_steps.end() - 1);
  std::deque<std::string> pending = components_of(target);
  int followed = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    // Example: for "bin" -> "d1/d2/d3/z/../../planted/bin" with "d1/d2/d3/z" -> "../../..", the
    // stack at z is [d1,d2,d3]. z's target empties it, and the first ".." of bin's remaining steps
    // finds it empty, so the result is false.
    if (component == "..") {
      if (position.empty())
        return false;
      position.pop_back();
      continue;
    }
    position.push_back(std::move(component));
    auto next = link_target_at(joined(root, position));
    if (!next)
      continue;
    if (++followed > max_links_followed || next->empty() || next->front() == '/')
      return false;
    // The link's own target continues from the folder that holds it.
    position.pop_back();
    std::deque<std::string> inner = components_of(*next);
    pending.insert(pending.begin(), inner.begin(), inner.end());
  }
  return true;
}

bool all_links_resolve_inside(const fs::path& root) {
  std::error_code error;
  // Links to folders are not descended into. An error while walking or checking stops the loop and
  // makes the result false.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error))
      continue;
    auto target = link_target_at(it->path());
    const std::string relative = it->path().lexically_relative(root).string();
    if (!target || !link_resolves_inside(root, relative, *target))
      return false;
  }
  return !error;
}

}  // namespace kivo::shell
