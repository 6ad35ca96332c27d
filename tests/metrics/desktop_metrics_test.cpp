// desktop_metrics through the program's own dispatch, from pages of the in-process backend.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "main/invoke_handler.hpp"
#include "metrics/metrics.hpp"
#include "metrics/sample.hpp"
#include "shell/testing/test_app.hpp"

namespace kivo {
namespace {

using nlohmann::json;
using shell::testing::TestApp;
using shell::testing::TestWebView;
using shell::testing::WebViewOperation;

// The only URL accepted as a source. Other paths, the http scheme and an unreadable current URL
// are refused.
constexpr std::string_view market_url = "https://127.0.0.10/market";

// A sample in object form with all seven fields. Bad samples are derived from it through with and
// without.
json valid_sample() {
  return {{"kind", "frames"}, {"elapsed", 10016.5}, {"frames", 4},    {"median", 17},
          {"p95", 33},        {"bridge", true},     {"visible", true}};
}

// Both helpers take the sample by value and return a changed copy, so the cases never share one
// object.
json with(json sample, const std::string& key, json value) {
  sample[key] = std::move(value);
  return sample;
}

json without(json sample, const std::string& key) {
  sample.erase(key);
  return sample;
}

// Commands go through the program's own invoke_handler, so refusals are the real dispatch's text.
shell::AppSpec metrics_spec() {
  shell::AppSpec spec;
  spec.states.add(std::make_shared<Metrics>());
  spec.invoke_handler = invoke_handler;
  return spec;
}

class DesktopMetrics : public ::testing::Test {
 protected:
  shell::testing::AnswerProbe report(TestWebView& view, json sample) {
    return app.invoke(view, "desktop_metrics", {{"sample", std::move(sample)}});
  }

  // Proves that nothing was counted before: the run still takes all its calls.
  void expect_calls_left(int calls) {
    // Each of the calls must be accepted and the next one refused with "Invalid metric", which is
    // how an exhausted run shows. A smaller remaining budget fails early and reports the call
    // index.
    for (int call = 0; call < calls; ++call)
      ASSERT_EQ(report(*market, valid_sample()).value(), nullptr) << "call " << call;
    EXPECT_EQ(report(*market, valid_sample()).error(), "Invalid metric");
  }

  // The app is declared before market, so it exists when open_page runs during member
  // initialization.
  TestApp app{metrics_spec()};
  std::shared_ptr<TestWebView> market = app.open_page("market", market_url);
};

TEST_F(DesktopMetrics, AcceptsSixtyFiveCallsARunAndRefusesEveryLaterOne) {
  expect_calls_left(65);
  EXPECT_EQ(report(*market, valid_sample()).error(), "Invalid metric");
  // Even after the budget is spent, an undecodable sample gets the shell's decode refusal, so
  // decoding comes before the count. sample_count stays at 65.
  EXPECT_EQ(
      report(*market, json::array()).error().get<std::string>().starts_with("Invalid argument"),
      true)
      << "a sample that does not decode is still the shell's refusal";
  EXPECT_EQ(app.state<Metrics>().sample_count.load(), 65u);
}

// None of these source refusals uses up the budget: all 65 calls remain afterwards.
TEST_F(DesktopMetrics, RefusesOtherCallersWithoutCountingThem) {
  auto wallet = app.open_page("wallet", "kivo://localhost/wallet.html");
  EXPECT_EQ(report(*wallet, valid_sample()).error(), "Invalid metric source");

  market->set_page_url("https://127.0.0.10/checkout");
  EXPECT_EQ(report(*market, valid_sample()).error(), "Invalid metric source");
  market->set_page_url("http://127.0.0.10/market");
  EXPECT_EQ(report(*market, valid_sample()).error(), "Invalid metric source");

  market->set_page_url(market_url);
  // The lookup of the current URL fails, and fail(..., false) clears it for the later calls.
  market->fail(WebViewOperation::current_url);
  EXPECT_EQ(report(*market, valid_sample()).error(), "Invalid metric source");
  market->fail(WebViewOperation::current_url, false);

  expect_calls_left(65);
}

TEST_F(DesktopMetrics, RefusesSamplesThatDoNotDecodeWithoutCountingThem) {
  // The positional form has seven elements; six and eight check that the length is enforced.
  // frames must fit an unsigned 32-bit integer given as an integer, which rules out 1.5, -1,
  // 4294967296 and 4e0. kind must be a lowercase name, or a one-key object whose value is null.
  json array_form = {"ready", 1.5, 0, 0, 0, false, true};
  json eight = array_form;
  eight.push_back(true);
  json six = array_form;
  six.erase(six.end() - 1);
  for (const json& sample : {
           without(valid_sample(), "visible"),
           with(valid_sample(), "extra", 1),
           with(valid_sample(), "frames", 1.5),
           with(valid_sample(), "frames", -1),
           with(valid_sample(), "frames", 4294967296u),
           with(valid_sample(), "frames", json::parse("4e0")),
           with(valid_sample(), "kind", "paint"),
           with(valid_sample(), "kind", "Frames"),
           with(valid_sample(), "kind", {{"frames", 1}}),
           with(valid_sample(), "kind", {{"frames", nullptr}, {"ready", nullptr}}),
           with(valid_sample(), "kind", json::object()),
           with(valid_sample(), "kind", {{"paint", nullptr}}),
           with(valid_sample(), "kind", 1),
           with(valid_sample(), "elapsed", "10"),
           with(valid_sample(), "median", nullptr),
           with(valid_sample(), "bridge", 1),
           with(valid_sample(), "visible", "true"),
           six,
           eight,
           json("frames"),
           json(nullptr),
       }) {
    auto refusal = report(*market, sample).error();
    ASSERT_TRUE(refusal.is_string()) << sample;
    EXPECT_TRUE(refusal.get<std::string>().starts_with(
        "Invalid argument `sample` of command desktop_metrics: "))
        << sample << " gave " << refusal;
  }
  // A call without the sample argument reports the missing field.
  EXPECT_EQ(app.invoke(*market, "desktop_metrics", json::object()).error(),
            "Invalid argument `sample` of command desktop_metrics: missing field `sample`");
  expect_calls_left(65);
}

TEST_F(DesktopMetrics, AcceptsEveryFormOfAValidSample) {
  for (const json& sample : {
           // The accepted forms include kind as {"frames": null}, an integer elapsed, a negative
           // median, frames at 4294967295 and the seven-element array.
           with(valid_sample(), "kind", {{"frames", nullptr}}),
           with(valid_sample(), "kind", "ready"),
           with(valid_sample(), "kind", "visibility"),
           with(with(valid_sample(), "elapsed", 3), "median", -0.5),
           with(valid_sample(), "frames", 4294967295u),
           json{"visibility", 12.25, 0, 0, 0, false, false},
       }) {
    EXPECT_EQ(report(*market, sample).value(), nullptr) << sample;
  }
}

TEST_F(DesktopMetrics, RefusesANonFiniteTimeAfterCountingIt) {
  // Three keys times three non-finite values make nine refusals that are still counted. Together
  // with the accepted max double that is ten, which leaves 55 calls.
  for (const std::string key : {"elapsed", "median", "p95"}) {
    for (double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
      EXPECT_EQ(report(*market, with(valid_sample(), key, bad)).error(), "Invalid metric");
    }
  }
  EXPECT_EQ(
      report(*market, with(valid_sample(), "p95", std::numeric_limits<double>::max())).value(),
      nullptr);
  expect_calls_left(65 - 10);
}

TEST(DesktopMetricsState, IsLookedUpAndRefusedByTheShellWhenMissing) {
  shell::AppSpec spec;
  spec.invoke_handler = invoke_handler;
  TestApp app(std::move(spec));
  auto market = app.open_page("market", market_url);
  // With no Metrics state registered, the shell refuses the command and names the missing state.
  EXPECT_EQ(app.invoke(*market, "desktop_metrics", {{"sample", valid_sample()}}).error(),
            "Command desktop_metrics needs the state `metrics`, which is not registered");
}

TEST(SampleKind, DecodesTheStringAndTheSingleKeyObjectForms) {
  EXPECT_EQ(deserialize_sample_kind("ready"), SampleKind::ready);
  EXPECT_EQ(deserialize_sample_kind(json{{"visibility", nullptr}}), SampleKind::visibility);
  EXPECT_EQ(visit_sample_kind_name("frames", nullptr), SampleKind::frames);
  json zero = 0;
  // A name paired with a present, non-null value (0) is rejected. A null pointer, as in the frames
  // case above, is accepted.
  EXPECT_FALSE(visit_sample_kind_name("frames", &zero));
}

}  // namespace
}  // namespace kivo
