#pragma once

#include <string>
#include <string_view>

namespace kivo::url_internal {

// The percent-encode sets of the URL Standard, each a superset of the one before it except that
// the fragment and special-query sets branch off the chain.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool is_in_encode_set(unsigned char byte, EncodeSet set);

// Appends the bytes of UTF-8 text, writing each byte of `set` as "%XX" (upper-case hex digits).
// Encoding the bytes one by one equals encoding whole code points: every set holds every byte of a
// non-ASCII code point.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// Turns every "%" followed by two hex digits into its byte and leaves every other byte alone.
std::string percent_decode(std::string_view text);

}  // namespace kivo::url_internal
