/*
 * Gives the test process a mount namespace of its own, either directly or, without privilege,
 * inside a new user namespace that maps the caller's uid and gid to root. It then marks every
 * mount private, so nothing mounted here propagates out. The outcome is kept in one flag that
 * private_mounts_available reports, and PrivateTmpfs mounts a size-capped tmpfs that its
 * destructor lazily unmounts.
 */
#include "private_mounts.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kivo::testing {
namespace {

bool entered = false;

// Returns false when the file cannot be opened or when fewer bytes than the text are written.
bool write_text(const char* file, const std::string& text) {
  const int descriptor = ::open(file, O_WRONLY | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  const bool written =
      ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(descriptor);
  return written;
}

bool enter_user_namespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return false;
  // setgroups must be denied before an unprivileged process may write gid_map. Each map gives one
  // id: root inside for the caller outside.
  return write_text("/proc/self/setgroups", "deny") &&
         write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

bool enter_private_mount_namespace() {
  // A plain unshare needs privilege, and only when it fails is the user namespace tried.
  const bool unshared = ::unshare(CLONE_NEWNS) == 0 || enter_user_namespace();
  // Mounts made here must not travel back to the parent namespace.
  entered = unshared && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

bool private_mounts_available() {
  return entered;
}

PrivateTmpfs::PrivateTmpfs(const std::filesystem::path& folder, std::uint64_t bytes)
    : folder_(folder) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    throw std::runtime_error("cannot mount a tmpfs on " + folder.string());
}

PrivateTmpfs::~PrivateTmpfs() {
  (void)::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace kivo::testing
