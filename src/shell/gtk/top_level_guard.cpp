#include "shell/gtk/top_level_guard.hpp"

#include <nlohmann/json.hpp>

namespace kivo::shell::gtk {

std::string top_level_rules(const std::vector<std::string>& patterns) {
  auto rule = [](const std::string& url_filter, const char* action) {
    return nlohmann::json{{"trigger",
                           {{"url-filter", url_filter},
                            {"url-filter-is-case-sensitive", true},
                            {"resource-type", nlohmann::json::array({"document"})},
                            {"load-context", nlohmann::json::array({"top-frame"})}}},
                          {"action", {{"type", action}}}};
  };
  auto rules = nlohmann::json::array({rule(".*", "block")});
  for (const auto& pattern : patterns)
    rules.push_back(rule(pattern, "ignore-previous-rules"));
  return rules.dump();
}

std::string top_level_guard_script(const std::vector<std::string>& patterns) {
  // The patterns are the content rules' own, a subset of the script's regular expressions with the
  // same meaning. A move within the document (history entries, fragments) loads nothing and is
  // judged by the address it leaves; a navigation that cannot be cancelled (a move through the
  // history, which only holds pages once let in) is left to the content rules.
  return "(() => {\n"
         "  const allowed = " +
         nlohmann::json(patterns).dump() +
         ".map((pattern) => new RegExp(pattern));\n"
         "  const handler = window.webkit.messageHandlers." +
         std::string(refused_navigation_handler) +
         ";\n"
         "  navigation.addEventListener(\"navigate\", (event) => {\n"
         "    const url = event.destination.url;\n"
         "    if (event.destination.sameDocument || !event.cancelable ||\n"
         "        allowed.some((pattern) => pattern.test(url)))\n"
         "      return;\n"
         "    event.preventDefault();\n"
         "    handler.postMessage(url);\n"
         "  });\n"
         "})();\n";
}

bool enable_navigation_events(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
    WebKitFeature* feature = webkit_feature_list_get(features, index);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "NavigationAPI") {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      found = true;
      break;
    }
  }
  webkit_feature_list_unref(features);
  return found;
}

}  // namespace kivo::shell::gtk
