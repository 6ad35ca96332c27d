#include "shell/gtk/gtk_app.hpp"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/gtk/gtk_web_view.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/local_pages.hpp"
#include "shell/gtk/run_key.hpp"
#include "shell/gtk/shell_script.hpp"
#include "shell/gtk/system_opener.hpp"
#include "shell/gtk/test_trust.hpp"
#include "shell/gtk/web_automation.hpp"
#include "shell/runtime/clock.hpp"

namespace kivo::shell::gtk {

namespace {

// Command bodies wait on the network, the credential store and timers, never on the CPU for long.
constexpr unsigned runtime_workers = 2;
constexpr unsigned blocking_threads = 4;
constexpr int startup_failure_code = 101;

// No page of the program may write to the user's files: every download, whatever started it (a
// link with a download attribute, a blob, a script, a response the view cannot show), is refused
// as it starts, before a destination is chosen or a byte is written.
void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

ShellResult<GtkApp::BuildOutcome> GtkApp::build(AppSpec spec,
                                                std::vector<std::string> command_line) {
  auto run_key = draw_run_key();
  if (!run_key)
    return std::unexpected(run_key.error());
  std::unique_ptr<GtkApp> app(
      new GtkApp(std::move(spec), std::move(command_line), std::move(*run_key)));
  // The single-instance test comes before the display is opened and before any window exists.
  if (app->claim_single_instance() == SingleInstanceGuard::Outcome::handed_over) {
    app->clean_up_before_exit();
    return HandedOver{};
  }
  // Both parts of the windows' WM_CLASS (and the Wayland application id) are the identifier, which
  // the desktop entry names, whatever file name the program was started under.
  g_set_prgname(app->spec_.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    return shell_failure("the display could not be opened");
  gdk_set_program_class(app->spec_.identifier.c_str());
  if (auto engine = app->set_up_web_engine(); !engine)
    return std::unexpected(engine.error());
  return BuildOutcome(std::move(app));
}

SingleInstanceGuard::Outcome GtkApp::claim_single_instance() {
  return guard_.claim(spec_.identifier, command_line_,
                      [this](std::vector<std::string> arguments, std::string folder) {
                        if (spec_.on_second_start)
                          spec_.on_second_start(*this, arguments, folder);
                      });
}

std::filesystem::path user_data_folder(std::string_view identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

GtkApp::GtkApp(AppSpec spec, std::vector<std::string> command_line, std::string run_key)
    : spec_(std::move(spec)),
      command_line_(std::move(command_line)),
      run_key_(std::move(run_key)),
      shell_script_(shell_script(run_key_, spec_.policy.max_arguments_bytes)),
      local_origin_{std::string(local_scheme), std::string(local_host)},
      data_folder_(user_data_folder(spec_.identifier)),
      runtime_(std::make_unique<Runtime>(ui_, system_clock(), runtime_workers, blocking_threads)),
      opener_(make_opener(data_folder_)) {}

GtkApp::~GtkApp() {
  clean_up_before_exit();
  // Workers end before the UI queue they post to.
  runtime_.reset();
  if (loop_ != nullptr)
    g_main_loop_unref(loop_);
}

ShellResult<> GtkApp::set_up_web_engine() {
  const auto web_data = data_folder_ / "web";
  const auto web_cache = std::filesystem::path(g_get_user_cache_dir()) / spec_.identifier / "web";
  auto manager = adopt_ref(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  context_ = adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (!context_)
    return shell_failure("the web engine could not be started");
  filter_store_ = adopt_ref(webkit_user_content_filter_store_new((web_cache / "rules").c_str()));
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(refuse_download), nullptr);
  register_local_pages(context_.get(), spec_.policy);
  allow_webdriver_sessions(*this, context_.get());
  return trust_test_fixtures(context_.get());
}

ShellResult<int> GtkApp::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  ui_.post([this] { run_setup_hook(); });
  g_main_loop_run(loop_);
  if (failure_)
    return std::unexpected(*failure_);
  return exit_code_;
}

void GtkApp::end_with_failure(ShellError failure) {
  if (!failure_)
    failure_ = std::move(failure);
  (void)exit(startup_failure_code);
}

void GtkApp::run_setup_hook() {
  if (!spec_.setup)
    return;
  auto outcome = spec_.setup(*this);
  if (outcome)
    return;
  std::fputs(("Failed to setup app: " + outcome.error().message + "\n").c_str(), stderr);
  (void)exit(startup_failure_code);
}

ShellResult<std::shared_ptr<Window>> GtkApp::create_window(const WindowSpec& spec) {
  if (spec.label.empty() || find_window(spec.label))
    return shell_failure("a window with this label exists already");
  auto window = make_ui_owned<GtkShellWindow>(ui_, *this, spec);
  windows_.push_back(window);
  window->open();
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> GtkApp::find_window(std::string_view label) const {
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [&](const auto& window) { return window->label() == label; });
  return found == windows_.end() ? nullptr : *found;
}

std::shared_ptr<WebView> GtkApp::find_web_view(std::string_view label) const {
  for (const auto& window : windows_)
    if (auto view = window->find_web_view(label))
      return view;
  return nullptr;
}

WebKitWebView* GtkApp::first_web_view() const {
  for (const auto& window : windows_)
    if (auto view = window->first_web_view())
      return view->web_kit_view();
  return nullptr;
}

bool GtkApp::is_label_taken(std::string_view web_view_label) const {
  return find_web_view(web_view_label) != nullptr;
}

void GtkApp::forget_window(const GtkShellWindow& window) {
  std::erase_if(windows_, [&](const auto& held) { return held.get() == &window; });
}

ShellResult<> GtkApp::exit(int code) {
  if (loop_ == nullptr || !g_main_loop_is_running(loop_))
    return shell_failure("the event loop is not running");
  exit_code_ = code;
  g_main_loop_quit(loop_);
  return {};
}

ShellResult<> GtkApp::restart(const std::filesystem::path& program) {
  std::vector<std::string> arguments = command_line_;
  if (arguments.empty())
    arguments.emplace_back();
  arguments.front() = program.string();
  std::vector<char*> argv;
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The new process must find the single-instance name free, or it would hand over to this one.
  guard_.release();
  // Without G_SPAWN_DO_NOT_REAP_CHILD the program is started through an intermediate process, so
  // a failed exec is reported here and the started one outlives this process.
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    g_clear_error(&error);
    // This program goes on, and is again the one a second start hands over to.
    (void)claim_single_instance();
    return shell_failure("the program could not be started");
  }
  clean_up_before_exit();
  if (!exit(0))
    std::_Exit(0);
  return {};
}

void GtkApp::clean_up_before_exit() {
  auto windows = std::exchange(windows_, {});
  for (const auto& window : windows)
    window->destroy();
  guard_.release();
}

}  // namespace kivo::shell::gtk
