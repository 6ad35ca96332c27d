/*
 * A test double for a web view. Each native-facing call first passes `allowed`, which checks for
 * the UI thread and a failure switch, then updates the view's state and logs the call. `navigate`
 * only queues a `load`. `load` runs the navigation hook, commits the page through `commit_page`,
 * then fires the page-load hook. Channel records come from `create_channel` and are looked up by
 * `channel_from_argument`. `commit_page` and `end_page_process` mark them dead and drop them.
 */
#include "shell/testing/test_web_view.hpp"

#include <atomic>
#include <charconv>

#include <gtest/gtest.h>

#include "shell/testing/test_window.hpp"

namespace kivo::shell::testing {
namespace {

// A channel reference is this prefix followed by nothing but the decimal id.
constexpr std::string_view channel_prefix = "__kivoChannel:";

// Channel ids are unique across every page, so one page cannot name another page's channel.
std::atomic<std::uint64_t> next_channel_id{1};

}  // namespace

// Records a non-fatal test failure and returns an empty Url, so the test keeps running.
Url test_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) {
    ADD_FAILURE() << "the test's URL does not parse: " << text;
    return {};
  }
  return *url;
}

// failures_ is shared so that each TestPageChannel made in channel_from_argument reads the same
// switches as its view.
TestWebView::TestWebView(WebViewSpec spec, PhysicalRect rect, std::weak_ptr<TestWindow> window,
                         ManualUiThread& ui)
    : spec_(std::move(spec)),
      rect_(rect),
      window_(std::move(window)),
      ui_(ui),
      failures_(std::make_shared<FailureSwitches<WebViewOperation>>()),
      page_(test_url("about:blank")) {}

const std::string& TestWebView::label() const {
  return spec_.label;
}

std::shared_ptr<Window> TestWebView::host_window() const {
  return window_.lock();
}

// Both the UI-thread expectation and the failure check come before any state change, so a failed
// call leaves the view untouched and unlogged.
ShellResult<> TestWebView::allowed(WebViewOperation operation, std::string_view name) const {
  ui_.expect_current(std::string("WebView::") + std::string(name));
  return failures_->check(operation, name);
}

ShellResult<> TestWebView::place(PhysicalRect rect) {
  if (auto ok = allowed(WebViewOperation::place, "place"); !ok)
    return ok;
  rect_ = rect;
  calls_.emplace_back("place");
  return {};
}

ShellResult<> TestWebView::show() {
  if (auto ok = allowed(WebViewOperation::show, "show"); !ok)
    return ok;
  visible_ = true;
  calls_.emplace_back("show");
  return {};
}

ShellResult<> TestWebView::hide() {
  if (auto ok = allowed(WebViewOperation::hide, "hide"); !ok)
    return ok;
  visible_ = false;
  // Hiding also drops focus.
  focused_ = false;
  calls_.emplace_back("hide");
  return {};
}

ShellResult<> TestWebView::focus() {
  if (auto ok = allowed(WebViewOperation::focus, "focus"); !ok)
    return ok;
  focused_ = true;
  calls_.emplace_back("focus");
  return {};
}

ShellResult<> TestWebView::set_covered(bool covered) {
  if (auto ok = allowed(WebViewOperation::set_covered, "set_covered"); !ok)
    return ok;
  // Not added to calls_.
  covered_ = covered;
  return {};
}

ShellResult<> TestWebView::navigate(const Url& url) {
  if (auto ok = allowed(WebViewOperation::navigate, "navigate"); !ok)
    return ok;
  // Recorded now, before the queued load, so the request shows even if on_navigation later cancels
  // it.
  navigation_requests_.push_back(url);
  calls_.emplace_back("navigate");
  // The task holds only a weak pointer, so a view destroyed before the UI thread runs it never
  // loads.
  ui_.post([view = weak_from_this(), href = url.href()] {
    if (auto alive = view.lock())
      alive->load(href);
  });
  return {};
}

ShellResult<Url> TestWebView::current_url() const {
  if (auto ok = allowed(WebViewOperation::current_url, "current_url"); !ok)
    return std::unexpected(ok.error());
  // page_ changes only when a load commits or set_page_url runs, so right after navigate this is
  // still the old address.
  return page_;
}

ShellResult<> TestWebView::evaluate_script(std::string_view script) {
  if (auto ok = allowed(WebViewOperation::evaluate_script, "evaluate_script"); !ok)
    return ok;
  // Only recorded; nothing runs.
  scripts_.emplace_back(script);
  return {};
}

ShellResult<std::shared_ptr<PageChannel>> TestWebView::channel_from_argument(
    const nlohmann::json& argument) {
  if (auto ok = allowed(WebViewOperation::channel_from_argument, "channel_from_argument"); !ok)
    return std::unexpected(ok.error());
  // get_ptr yields null for any non-string JSON value.
  const std::string* text = argument.get_ptr<const std::string*>();
  if (text == nullptr || !text->starts_with(channel_prefix))
    return shell_failure("not a channel reference");
  std::uint64_t id = 0;
  auto digits = std::string_view(*text).substr(channel_prefix.size());
  // The whole suffix must parse: "__kivoChannel:12" gives 12, while "…:12x", "…:" and "…:-3" are
  // refused. An id too large for 64 bits fails with result_out_of_range.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size())
    return shell_failure("not a channel reference");
  // Only the current page's records are searched, so a reference from an earlier page falls
  // through to the last error.
  for (const auto& record : page_channels_) {
    if (record->id == id)
      return std::make_shared<TestPageChannel>(record, failures_);
  }
  return shell_failure("no channel of this page has that reference");
}

bool TestWebView::load(std::string_view url) {
  ui_.expect_current("a page load");
  Url target = test_url(url);
  // A cancelled navigation keeps the old page and its channels.
  if (spec_.on_navigation && !spec_.on_navigation(target))
    return false;
  commit_page(std::move(target));
  if (spec_.on_page_load) {
    // Both events fire synchronously, one after the other.
    spec_.on_page_load(*this, PageLoadEvent::started);
    spec_.on_page_load(*this, PageLoadEvent::finished);
  }
  return true;
}

void TestWebView::set_page_url(std::string_view url) {
  // Channels, hooks and the UI-thread check are all skipped.
  page_ = test_url(url);
}

NewWindowAnswer TestWebView::request_new_window(std::string_view url) {
  ui_.expect_current("a new-window request");
  if (!spec_.on_new_window)
    return NewWindowAnswer::refuse;
  return spec_.on_new_window(test_url(url));
}

void TestWebView::end_page_process() {
  ui_.expect_current("the end of a page process");
  // Records are marked dead before being dropped, so channels and probes still holding them see
  // the page gone. page_ keeps its address.
  for (const auto& record : page_channels_)
    record->page_alive.store(false);
  page_channels_.clear();
  if (spec_.on_page_process_ended)
    spec_.on_page_process_ended(*this);
}

ChannelProbe TestWebView::create_channel() {
  auto record = std::make_shared<ChannelRecord>();
  // Ids start at 1 and never repeat in the process. Creation skips the UI-thread and failure
  // checks.
  record->id = next_channel_id.fetch_add(1);
  page_channels_.push_back(record);
  return ChannelProbe(std::move(record));
}

void TestWebView::fail(WebViewOperation operation, bool failing) {
  failures_->set(operation, failing);
}

void TestWebView::follow_window_resize(PhysicalSize from, PhysicalSize to) {
  // The zero check keeps the scaling below from dividing by zero.
  if (!spec_.auto_resize || from.width == 0 || from.height == 0)
    return;
  auto scale = [](std::int64_t value, std::uint32_t to_size, std::uint32_t from_size) {
    // Multiplies in 64 bits before dividing, and the division truncates: x 100 going from width
    // 800 to 1200 becomes 100*1200/800 = 150.
    return value * to_size / from_size;
  };
  rect_ = PhysicalRect{
      static_cast<std::int32_t>(scale(rect_.x, to.width, from.width)),
      static_cast<std::int32_t>(scale(rect_.y, to.height, from.height)),
      static_cast<std::uint32_t>(scale(rect_.width, to.width, from.width)),
      static_cast<std::uint32_t>(scale(rect_.height, to.height, from.height)),
  };
}

// A new page: the old page's channels die with it.
void TestWebView::commit_page(Url url) {
  for (const auto& record : page_channels_)
    record->page_alive.store(false);
  page_channels_.clear();
  page_ = std::move(url);
}

}  // namespace kivo::shell::testing
