// The GTK 3 + WebKitGTK application: windows and web views by label, the local page origin, the
// invoke bridge, the single-instance guard, the opener and the run time, driven by the GTK main
// loop on the thread that builds and runs it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/app.hpp"
#include "shell/app_spec.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/gtk_ui_thread.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/runtime/runtime.hpp"

namespace kivo::shell::gtk {

// The per-user data folder of an application: the user's data home joined with its identifier.
std::filesystem::path user_data_folder(std::string_view identifier);

class GtkShellWindow;
class GtkShellWebView;

class GtkApp final : public App {
 public:
  // A second start that handed its arguments to the running instance; the process ends with 0.
  struct HandedOver {};
  using BuildOutcome = std::variant<std::unique_ptr<GtkApp>, HandedOver>;

  // Draws the run key, makes the single-instance test, then opens the display and sets up the
  // web engine. command_line is the program path followed by its arguments.
  static ShellResult<BuildOutcome> build(AppSpec spec, std::vector<std::string> command_line);

  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;
  ~GtkApp() override;

  // Runs the main loop; the set-up hook runs once when it starts. Returns the exit code asked for
  // with exit(), 101 after a failed set-up hook, or the failure the run ended with.
  ShellResult<int> run();

  ShellResult<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  std::shared_ptr<Window> find_window(std::string_view label) const override;
  std::shared_ptr<WebView> find_web_view(std::string_view label) const override;
  Runtime& runtime() override { return *runtime_; }
  SharedStates& states() override { return spec_.states; }
  Opener& opener() override { return *opener_; }
  const LocalOrigin& local_origin() const override { return local_origin_; }
  const std::filesystem::path& data_folder() const override { return data_folder_; }
  ShellResult<> exit(int code) override;
  ShellResult<> restart(const std::filesystem::path& program) override;
  void clean_up_before_exit() override;

  // For the backend's own windows and web views.
  WebKitWebContext* web_context() const { return context_.get(); }
  WebKitUserContentFilterStore* content_filter_store() const { return filter_store_.get(); }
  const std::string& shell_script_text() const { return shell_script_; }
  std::string_view run_key() const { return run_key_; }
  const AppSpec& spec() const { return spec_; }
  GtkUiThread& ui_thread() { return ui_; }
  bool is_label_taken(std::string_view web_view_label) const;
  // Ends the run with a failure of a start-up step that the engine finishes only once the loop
  // runs, which run() then answers; the first such failure is the one answered.
  void end_with_failure(ShellError failure);
  // The first web view of the oldest window, or null while there is none.
  WebKitWebView* first_web_view() const;
  void forget_window(const GtkShellWindow& window);

 private:
  GtkApp(AppSpec spec, std::vector<std::string> command_line, std::string run_key);
  ShellResult<> set_up_web_engine();
  SingleInstanceGuard::Outcome claim_single_instance();
  void run_setup_hook();

  AppSpec spec_;
  std::vector<std::string> command_line_;
  std::string run_key_;
  std::string shell_script_;
  LocalOrigin local_origin_;
  std::filesystem::path data_folder_;
  SingleInstanceGuard guard_;
  // The run time posts to ui_, so it is declared after it and ends first.
  GtkUiThread ui_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Opener> opener_;
  GObjectRef<WebKitWebContext> context_;
  GObjectRef<WebKitUserContentFilterStore> filter_store_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  std::optional<ShellError> failure_;
};

}  // namespace kivo::shell::gtk
