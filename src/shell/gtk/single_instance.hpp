// The single-instance guard. Its rendezvous lives in the user's runtime folder and is named from
// the identifier: a lock file "<identifier>-sim.lock" that the first instance holds for its whole
// life (the kernel drops it when the process ends, however it ends) and a Unix socket
// "<identifier>-sic.socket" on which that instance takes hand-overs. A second start that finds the
// lock held connects, sends its working folder, "|" and its command line joined by "|", and ends;
// when nobody listens it starts normally, without a listener of its own.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/shell_error.hpp"

namespace kivo::shell::gtk {

class SingleInstanceGuard {
 public:
  using HandOver = std::function<void(std::vector<std::string> arguments, std::string folder)>;
  enum class Outcome { first_instance, handed_over, independent_instance };

  SingleInstanceGuard() = default;
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;
  ~SingleInstanceGuard();

  // Makes the test. As the first instance it listens and calls on_hand_over on the main loop for
  // every hand-over a process of the same user sends.
  Outcome claim(const std::string& identifier, const std::vector<std::string>& command_line,
                HandOver on_hand_over);
  // Stops listening and gives the name up, so a restarted program becomes the first instance.
  void release();

 private:
  static void on_incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self);
  bool listen(const std::filesystem::path& socket_path);

  int lock_fd_ = -1;
  std::filesystem::path socket_path_;
  GObjectRef<GSocketService> service_;
  HandOver on_hand_over_;
};

// The hand-over text and its reading; the folder is empty when it cannot be read.
std::string hand_over_text(const std::string& folder, const std::vector<std::string>& command_line);
void read_hand_over_text(const std::string& text, std::vector<std::string>& arguments,
                         std::string& folder);

}  // namespace kivo::shell::gtk
