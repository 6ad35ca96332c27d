// The in-process backend: an App whose UI thread is the test's own thread and whose clock is
// virtual. The test plays the user and the pages, runs the UI queue and the run time until nothing
// moves, and moves the clock.
//
//   TestApp app({.states = states, .invoke_handler = invoke_handler});
//   auto market = app.open_page("market", "https://127.0.0.10/market");
//   auto answer = app.call(*market, "desktop_metrics", {{"sample", sample}});
//   EXPECT_EQ(answer.value(), nullptr);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/app_spec.hpp"
#include "shell/runtime/runtime.hpp"
#include "shell/testing/answer_probe.hpp"
#include "shell/testing/failure_switches.hpp"
#include "shell/testing/manual_ui_thread.hpp"
#include "shell/testing/test_opener.hpp"
#include "shell/testing/test_web_view.hpp"
#include "shell/testing/test_window.hpp"
#include "shell/testing/virtual_clock.hpp"

namespace kivo::shell::testing {

enum class AppOperation { create_window, exit, restart };

struct TestAppOptions {
  unsigned workers = 2;
  unsigned blocking_threads = 2;
};

class TestApp final : public App {
 public:
  explicit TestApp(AppSpec spec = {}, TestAppOptions options = {});
  // The run time goes first: unfinished tasks are released while windows and shared state exist.
  ~TestApp() override;

  ShellResult<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  std::shared_ptr<Window> find_window(std::string_view label) const override;
  std::shared_ptr<WebView> find_web_view(std::string_view label) const override;
  Runtime& runtime() override { return *runtime_; }
  SharedStates& states() override { return spec_.states; }
  Opener& opener() override { return opener_; }
  // kivo://localhost
  const LocalOrigin& local_origin() const override { return local_origin_; }
  // A fresh temporary folder joined with the identifier; removed with the app.
  const std::filesystem::path& data_folder() const override { return data_folder_; }
  ShellResult<> exit(int code) override;
  ShellResult<> restart(const std::filesystem::path& program) override;
  void clean_up_before_exit() override { cleaned_up_ = true; }

  // The event loop starts: runs the set-up hook.
  ShellResult<> start();
  // A second start of the program hands over its arguments and working folder.
  void second_start(const std::vector<std::string>& arguments, const std::string& folder);

  // The test's view of what the program created; null when there is no such label.
  std::shared_ptr<TestWindow> window(std::string_view label) const;
  std::shared_ptr<TestWebView> web_view(std::string_view label) const;
  // A window and one web view, both with this label, the page loaded at url.
  std::shared_ptr<TestWebView> open_page(std::string_view label, std::string_view url);
  // The window is gone, as after the user closed it: the app no longer finds it or its web
  // views, then its handlers see "destroyed".
  void destroy_window(std::string_view label);

  // The page of this view invokes a command: the AppSpec grant policy (when it has one)
  // decides, then the invoke handler. Answers arrive as the program gives them.
  AnswerProbe invoke(TestWebView& view, std::string command,
                     nlohmann::json arguments = nlohmann::json::object());
  // The same with the arguments as the page's JSON text, read as the shell reads it.
  AnswerProbe invoke_text(TestWebView& view, std::string command, std::string_view arguments);
  // The page sends arguments larger than the shell reads.
  AnswerProbe invoke_too_large(TestWebView& view, std::string command);
  // invoke, then run_until_idle.
  AnswerProbe call(TestWebView& view, std::string command,
                   nlohmann::json arguments = nlohmann::json::object());

  // Runs the UI queue, the run time's workers and blocking pool and every deadline already due
  // until nothing moves. Work waiting on real time elsewhere (a socket, a child process) is not
  // waited for.
  void run_until_idle();
  // Moves the clock forward, stopping at every deadline on the way to let it take effect.
  void advance_by(Duration duration);

  VirtualClock& clock() { return *clock_; }
  ManualUiThread& ui() { return ui_; }
  TestOpener& test_opener() { return opener_; }
  void fail(AppOperation operation, bool failing = true) { failures_.set(operation, failing); }

  std::optional<int> exit_code() const { return exit_code_; }
  // The program a restart started.
  const std::optional<std::filesystem::path>& restarted_with() const { return restarted_with_; }
  bool cleaned_up() const { return cleaned_up_; }

 private:
  std::shared_ptr<TestWebView> find_test_web_view(std::string_view label) const;
  AnswerProbe dispatch(TestWebView& view, std::string command, nlohmann::json arguments,
                       std::string unreadable_arguments, bool too_large);

  AppSpec spec_;
  ManualUiThread ui_;
  std::shared_ptr<VirtualClock> clock_;
  TestOpener opener_;
  LocalOrigin local_origin_{"kivo", "localhost"};
  std::filesystem::path temporary_root_;
  std::filesystem::path data_folder_;
  FailureSwitches<AppOperation> failures_;
  std::vector<std::shared_ptr<TestWindow>> windows_;
  std::optional<int> exit_code_;
  std::optional<std::filesystem::path> restarted_with_;
  bool cleaned_up_ = false;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace kivo::shell::testing
