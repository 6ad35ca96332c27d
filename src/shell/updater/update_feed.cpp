/*
 * Reads the update feed's JSON and decides whether it offers this build a newer version.
 * read_update_feed checks the size, the shape and the version first. It returns none when the
 * version is not newer than the running one, and only then looks up the platform's entry, so the
 * platform table of a feed that offers nothing new is never judged.
 */
#include "shell/updater/update_feed.hpp"

#include "json/json.hpp"

namespace kivo::shell {
namespace {

std::unexpected<FeedError> fail(std::string detail) {
  return std::unexpected(FeedError{std::move(detail)});
}

// Null both when the key is absent and when its value is not a string.
const json::Value* string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = json::member(object, key);
  return value != nullptr && value->is_string() ? value : nullptr;
}

}  // namespace

// Chosen at compile time; a processor not named here stops the build.
std::string_view feed_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update feed platform for this processor"
#endif
}

std::expected<std::optional<FeedOffer>, FeedError> read_update_feed(std::string_view text,
                                                                    const SemanticVersion& running,
                                                                    std::string_view platform) {
  if (text.size() > max_feed_bytes)
    return fail("the feed is too large");
  auto feed = json::parse(text);
  if (!feed || !feed->is_object())
    return fail("the feed is not a JSON object");
  const json::Value* version_text = string_member(*feed, "version");
  const json::Value* platforms = json::member(*feed, "platforms");
  if (version_text == nullptr || platforms == nullptr || !platforms->is_object())
    return fail("the feed names no version or platforms");
  auto version = parse_semantic_version(version_text->get_ref<const std::string&>());
  if (!version)
    return fail("the feed's version is not a semantic version");
  if (compare_precedence(*version, running) <= 0)
    return std::nullopt;
  const json::Value* entry = json::member(*platforms, platform);
  // A feed without this platform offers nothing, while an entry that is present but lacks its url
  // or signature is an error.
  if (entry == nullptr)
    return std::nullopt;
  const json::Value* url = entry->is_object() ? string_member(*entry, "url") : nullptr;
  const json::Value* signature = entry->is_object() ? string_member(*entry, "signature") : nullptr;
  if (url == nullptr || signature == nullptr)
    return fail("the platform entry lacks its url or signature");
  // The version is passed on as the feed wrote it, build part included.
  return FeedOffer{version_text->get<std::string>(), url->get<std::string>(),
                   signature->get<std::string>()};
}

}  // namespace kivo::shell
