// libFuzzer target: archives generated from the input (entry names, link targets, kinds and sizes
// drawn from a small alphabet that likes "..", "/" and links) are unpacked into a private folder
// three levels down. Afterwards nothing exists beside that folder, every link in what was kept
// resolves, by the system's own resolution, inside it, and the limits hold.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/updater/package_unpack.hpp"
#include "tar_archive.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::fuzz::check;
using kivo::testing::TarEntry;

constexpr kivo::shell::UnpackLimits limits{4096, 12, 0};
constexpr std::array<const char*, 10> tokens{"a", "b", "bin", "..", ".", "/", "//", "x", "..", "z"};

// The input, read from the front; zeros once it is used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return next_ >= size_; }
  std::uint8_t take() { return next_ < size_ ? data_[next_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

std::string path_from(Bytes& bytes) {
  std::string path;
  for (unsigned count = bytes.take() % 6 + 1; count > 0; --count)
    path += tokens[bytes.take() % tokens.size()];
  return path;
}

std::vector<TarEntry> entries_from(Bytes& bytes) {
  std::vector<TarEntry> entries;
  while (!bytes.empty() && entries.size() < 24) {
    const std::uint8_t kind = bytes.take();
    std::string path = path_from(bytes);
    switch (kind % 6) {
      case 0:
      case 1:
        entries.emplace_back(std::move(path), AE_IFREG, std::string(bytes.take() * 40u, 'f'));
        break;
      case 2:
        entries.emplace_back(std::move(path), AE_IFDIR);
        break;
      case 3:
      case 4:
        entries.emplace_back(std::move(path), AE_IFLNK, path_from(bytes));
        break;
      default:
        entries.emplace_back(std::move(path), AE_IFREG, path_from(bytes), 0755, true);
    }
  }
  return entries;
}

// Made once per process and removed with everything in it when the process ends. In memory where
// the system has a shared-memory folder: every input writes and removes a tree.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code error;
    const fs::path parent =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "kivo-fuzz-unpack-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "a private folder");
    path_ = pattern;
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void check_kept_tree(const fs::path& tree) {
  const fs::path inside = fs::canonical(tree);
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    ++entries;
    if (entry.is_symlink()) {
      std::error_code error;
      const fs::path resolved = fs::weakly_canonical(entry.path(), error);
      const auto [end, _] = std::mismatch(inside.begin(), inside.end(), resolved.begin());
      check(error || end == inside.end(), "a kept link resolves inside the folder");
    } else if (entry.is_regular_file()) {
      bytes += entry.file_size();
    }
  }
  check(entries <= limits.max_entries, "no more entries than the limit");
  check(bytes <= limits.max_unpacked_bytes, "no more bytes than the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PrivateFolder folder;
  const fs::path& base = folder.path();
  const fs::path tree = base / "a" / "b" / "tree";
  fs::create_directories(tree);
  Bytes bytes(data, size);
  const std::vector<TarEntry> entries = entries_from(bytes);
  if (entries.empty())
    return 0;
  if (kivo::shell::unpack_package(kivo::testing::tar_of(entries), tree, limits))
    check_kept_tree(tree);
  check(names_in(base) == std::set<std::string>{"a"} &&
            names_in(base / "a") == std::set<std::string>{"b"} &&
            names_in(base / "a" / "b") == std::set<std::string>{"tree"},
        "nothing is written beside the folder");
  fs::remove_all(tree);
  return 0;
}
