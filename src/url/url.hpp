#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// A URL as the WHATWG URL Standard parses it, with every component already in its serialized form,
// so two URLs compare equal exactly when they serialize to the same text.
struct Url {
  std::string scheme;              // lower case, without ":"
  std::string username, password;  // percent-encoded as serialized
  std::optional<std::string>
      host;  // serialized host: domain (lower case, IDNA), "1.2.3.4", "[::1]"
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  std::string path;                     // serialized path ("/a/b"; opaque path for e.g. mailto:)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;  // the URL serializer
  bool operator==(const Url&) const = default;
};

// The basic URL parser: resolves `input` against `base` when it is relative. Answers nothing where
// the standard answers failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace kivo
