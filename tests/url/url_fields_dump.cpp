// Prints, for every case of a URL corpus, the fields that the URL API of a browser would report,
// one JSON line per case, so that a test can compare them with the URL Standard's reference parser.
//
// The corpus is a JSON object of named groups, each an array of cases: [input] or [input, base].
// A line is {"input", "base", "href", "protocol", "username", "password", "hostname", "port",
// "pathname", "search", "hash"}, or {"input", "base", "failure": true}.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

std::optional<kivo::Url> parse_case(const std::string& input,
                                    const std::optional<std::string>& base) {
  if (!base)
    return kivo::parse_url(input);
  const std::optional<kivo::Url> base_url = kivo::parse_url(*base);
  if (!base_url)
    return std::nullopt;
  return kivo::parse_url(input, &*base_url);
}

// The getters of the URL API: "?" and "#" only before a non-empty query and fragment.
nlohmann::ordered_json url_fields(const kivo::Url& url) {
  const auto prefixed = [](std::string_view prefix, const std::optional<std::string>& part) {
    return part && !part->empty() ? std::string(prefix) + *part : std::string();
  };
  return {{"href", url.href()},
          {"protocol", url.scheme + ":"},
          {"username", url.username},
          {"password", url.password},
          {"hostname", url.host.value_or("")},
          {"port", url.port ? std::to_string(*url.port) : ""},
          {"pathname", url.path},
          {"search", prefixed("?", url.query)},
          {"hash", prefixed("#", url.fragment)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_fields_dump CORPUS.json\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  const nlohmann::ordered_json corpus = nlohmann::ordered_json::parse(file, nullptr, false);
  if (corpus.is_discarded() || !corpus.is_object()) {
    std::cerr << "the corpus is not a JSON object of case groups\n";
    return 2;
  }
  for (const auto& [group, cases] : corpus.items()) {
    for (const nlohmann::ordered_json& entry : cases) {
      const std::string input = entry.at(0).get<std::string>();
      std::optional<std::string> base;
      if (entry.size() > 1)
        base = entry.at(1).get<std::string>();
      nlohmann::ordered_json line = {{"input", input}, {"base", nullptr}};
      if (base)
        line["base"] = *base;
      if (const std::optional<kivo::Url> url = parse_case(input, base)) {
        line.update(url_fields(*url));
      } else {
        line["failure"] = true;
      }
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  }
  return 0;
}
