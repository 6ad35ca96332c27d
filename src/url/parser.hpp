#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "url/url_record.hpp"

namespace kivo::url_internal {

// The basic URL parser's state machine (no state override: nothing here runs the URL setters).
// Each state's step reads the code point at `pointer_` (a byte, or end_of_input) and answers false
// when the URL fails. Scheme and relative states are in parser.cpp, authority, host and port
// states in parser_authority.cpp, path, query and fragment states in parser_path.cpp, and the file
// scheme's states in parser_file.cpp.
class UrlParser {
 public:
  UrlParser(std::string_view input, const UrlRecord* base);

  std::optional<UrlRecord> run();

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  bool step(int c);

  bool scheme_start_state(int c);
  bool scheme_state(int c);
  bool no_scheme_state(int c);
  bool special_relative_or_authority_state(int c);
  bool path_or_authority_state(int c);
  bool relative_state(int c);
  bool relative_slash_state(int c);
  bool special_authority_slashes_state(int c);
  bool special_authority_ignore_slashes_state(int c);
  bool authority_state(int c);
  bool host_state(int c);
  bool port_state(int c);
  bool file_state(int c);
  bool file_slash_state(int c);
  bool file_host_state(int c);
  bool path_start_state(int c);
  bool path_state(int c);
  bool opaque_path_state(int c);
  bool query_state(int c);
  bool fragment_state(int c);

  // The code point at `pointer_ + offset`, or end_of_input.
  int peek(std::ptrdiff_t offset) const;
  // The input after the current code point ("remaining" in the standard).
  std::string_view remaining() const;
  // The input from the current code point on.
  std::string_view rest() const;
  bool url_is_special() const;
  // "/" ends a segment everywhere; "\" does too in special URLs.
  bool is_path_separator(int c) const;
  bool ends_authority(int c) const;
  // Removes the last path segment, but never the drive letter of a file URL.
  void shorten_path();
  void copy_base_authority();
  // An empty query or fragment, and the state that fills it.
  void start_query();
  void start_fragment();

  std::string input_;
  const UrlRecord* base_;
  UrlRecord url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace kivo::url_internal
