// Pure tests of page-supplied texts. They compare exactly and case-sensitively and never trim,
// decode or change the case of their input; none allocates, so they are cheap on every call path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace kivo {

// A market page that may use the wallet: https on the market host with no port and no credentials,
// under /market, /market2 or /kivostall2 and one of their page paths; any query and fragment. The
// URL comes as the WHATWG parser gives it, so its path is percent-encoded with dot segments
// resolved.
bool is_allowed_market_url(const Url& url);

// The same rule as regular expressions over the whole URL text, one alternative each, in the
// subset a web engine's content rules read (no "|", no counted repetition): a URL text that
// is_allowed_market_url accepts matches one of them, and no other does.
std::vector<std::string> market_url_patterns();

// "0x" and 40 hex digits of either case; the letter case is not a checksum here.
bool is_wallet_address(std::string_view text);

// The two credential-store keys and the recovery-file key of one account on chain 4663.
bool is_allowed_storage_key(std::string_view key);

// "0x" followed by an even number of hex digits, at most 525,312 bytes of data; a value that is not
// a JSON string (or no value: null pointer) fails.
bool is_hex_data(const nlohmann::json* value);

}  // namespace kivo
