/*
 * Implements the single-instance guard: claim takes an exclusive non-blocking flock on the lock
 * file, and the holder replaces any old socket file and listens, while a process that cannot take
 * the lock connects, writes its hand-over text and closes. Each accepted connection from the same
 * user is read asynchronously in 4096-byte chunks until end of stream, then parsed and passed to
 * the stored callback.
 */
#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace kivo::shell::gtk {

namespace {

// A hand-over is a working folder and a command line; anything longer is not one of ours.
constexpr gsize hand_over_limit = 64 * 1024;

// The state of one hand-over read, owned by whichever read is pending; its connection reference
// keeps the socket open until reading ends.
struct HandOverRead {
  // Points into the guard's on_hand_over_.
  SingleInstanceGuard::HandOver* deliver;
  GObjectRef<GSocketConnection> connection;
  std::string text;
  char buffer[4096];
};

void read_more(std::unique_ptr<HandOverRead> read);

// Takes back ownership released by read_more; every return path except another read frees the
// state and its connection.
void on_read(GObject* stream, GAsyncResult* result, gpointer pending) {
  std::unique_ptr<HandOverRead> read(static_cast<HandOverRead*>(pending));
  GError* raw_error = nullptr;
  const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &raw_error);
  GErrorRef error(raw_error);
  // A read error, including the socket timeout, or text beyond 64 KiB ends the hand-over without
  // delivering anything.
  if (got < 0 || read->text.size() + static_cast<gsize>(got) > hand_over_limit)
    return;
  // Zero bytes means the sender closed its end, so the text is complete.
  if (got == 0) {
    std::vector<std::string> arguments;
    std::string folder;
    read_hand_over_text(read->text, arguments, folder);
    (*read->deliver)(std::move(arguments), std::move(folder));
    return;
  }
  read->text.append(read->buffer, static_cast<std::size_t>(got));
  read_more(std::move(read));
}

void read_more(std::unique_ptr<HandOverRead> read) {
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(read->connection.get()));
  char* buffer = read->buffer;
  const gsize size = sizeof read->buffer;
  // The state travels as raw callback data until on_read wraps it again.
  g_input_stream_read_async(input, buffer, size, G_PRIORITY_DEFAULT, nullptr, &on_read,
                            read.release());
}

std::filesystem::path rendezvous_folder() {
  return g_get_user_runtime_dir();
}

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() {
  release();
}

SingleInstanceGuard::Outcome SingleInstanceGuard::claim(
    const std::string& identifier, const std::vector<std::string>& command_line,
    HandOver on_hand_over) {
  const auto folder = rendezvous_folder();
  const auto lock_path = folder / (identifier + "-sim.lock");
  const auto socket_path = folder / (identifier + "-sic.socket");

  // O_CLOEXEC keeps the lock descriptor from passing to programs this one starts.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // LOCK_NB makes a held lock fail at once instead of waiting; a lock file that cannot be opened
  // counts as held.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock_fd_ = fd;
    on_hand_over_ = std::move(on_hand_over);
    // A socket file left by an instance that died is stale now that we hold the lock.
    ::unlink(socket_path.c_str());
    // The instance is first even if listening fails; socket_path_ then stays empty and release
    // unlinks nothing.
    if (listen(socket_path))
      socket_path_ = socket_path;
    return Outcome::first_instance;
  }
  if (fd >= 0)
    ::close(fd);

  auto address = adopt_ref(g_unix_socket_address_new(socket_path.c_str()));
  auto client = adopt_ref(g_socket_client_new());
  auto connection = adopt_ref(
      g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
  // Nobody accepts on the socket, for instance when the lock holder could not listen, so this
  // process runs on its own.
  if (!connection)
    return Outcome::independent_instance;
  std::error_code cwd_error;
  auto cwd = std::filesystem::current_path(cwd_error);
  const std::string text = hand_over_text(cwd_error ? std::string() : cwd.string(), command_line);
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
  gsize written = 0;
  // Closing counts toward success: the reader takes the end of the stream as the end of the text.
  const bool sent =
      g_output_stream_write_all(output, text.data(), text.size(), &written, nullptr, nullptr) &&
      g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  return sent ? Outcome::handed_over : Outcome::independent_instance;
}

bool SingleInstanceGuard::listen(const std::filesystem::path& socket_path) {
  auto address = adopt_ref(g_unix_socket_address_new(socket_path.c_str()));
  auto service = adopt_ref(g_socket_service_new());
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, nullptr))
    return false;
  // The guard itself is the signal's data, and release disconnects by that same pointer.
  g_signal_connect(service.get(), "incoming", G_CALLBACK(&SingleInstanceGuard::on_incoming), this);
  g_socket_service_start(service.get());
  service_ = std::move(service);
  return true;
}

void SingleInstanceGuard::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                      gpointer self) {
  auto* guard = static_cast<SingleInstanceGuard*>(self);
  // Only a process of this user may hand over; the folder is private already, this makes sure.
  GSocket* socket = g_socket_connection_get_socket(connection);
  auto credentials = adopt_ref(g_socket_get_credentials(socket, nullptr));
  // A peer whose user cannot be read or differs from this process's user is dropped unread.
  if (!credentials || g_credentials_get_unix_user(credentials.get(), nullptr) != getuid())
    return;
  // A sender that stalls for 5 seconds makes the pending read fail.
  g_socket_set_timeout(socket, 5);
  auto read = std::make_unique<HandOverRead>();
  read->deliver = &guard->on_hand_over_;
  read->connection.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
  read_more(std::move(read));
}

void SingleInstanceGuard::release() {
  if (service_) {
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    g_signal_handlers_disconnect_by_data(service_.get(), this);
    service_.reset();
  }
  if (!socket_path_.empty()) {
    ::unlink(socket_path_.c_str());
    socket_path_.clear();
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

// Example: folder "/home/u" and {"kivo", "a"} give "/home/u|kivo|a"; an empty command line gives
// the folder alone.
std::string hand_over_text(const std::string& folder,
                           const std::vector<std::string>& command_line) {
  std::string text = folder;
  for (const auto& part : command_line) {
    text += '|';
    text += part;
  }
  return text;
}

// Splits at every '|': the piece before the first is the folder, each later piece an argument, so
// "/home/u|kivo|a" gives "/home/u" and {"kivo", "a"}; text without '|' is all folder.
void read_hand_over_text(const std::string& text, std::vector<std::string>& arguments,
                         std::string& folder) {
  std::size_t start = 0;
  auto end = text.find('|');
  folder = text.substr(0, end);
  arguments.clear();
  while (end != std::string::npos) {
    start = end + 1;
    end = text.find('|', start);
    arguments.push_back(text.substr(start, end == std::string::npos ? end : end - start));
  }
}

}  // namespace kivo::shell::gtk
