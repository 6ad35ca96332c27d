// The update feed: one JSON document on the content-delivery host naming the newest version and,
// per platform, its package and the package's Minisign signature:
//
//   {"version":"0.2.0",
//    "platforms":{"linux-x86_64":{"url":"https://…/quessel/desktop/0.2.0/kivostall-desktop.tar",
//                                 "signature":"<Base64 of the .minisig file>"}}}
//
// Other keys are ignored, so a feed can grow without older programs refusing it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater/semantic_version.hpp"

namespace kivo::shell {

// A feed above this size is refused before it is parsed.
inline constexpr std::size_t max_feed_bytes = 64 * 1024;

// This build's entry in the feed's platform table.
std::string_view feed_platform();

struct FeedOffer {
  std::string version;
  std::string download_url;
  std::string signature;
};

struct FeedError {
  std::string detail;  // for tests; never shown
};

// The offer when the feed names a version newer than `running` with an entry for `platform`; none
// when it does not; an error when the text is no feed.
std::expected<std::optional<FeedOffer>, FeedError> read_update_feed(std::string_view text,
                                                                    const SemanticVersion& running,
                                                                    std::string_view platform);

}  // namespace kivo::shell
