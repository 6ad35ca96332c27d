/*
 * Builds the shell's injected page script from a template by filling in the argument size limit,
 * the run key, the message handler name and the channel prefix, and builds the one-line scripts
 * that hand a JSON text to a page channel. The script's Channel ids are a 32-hex-digit document
 * token, a dot and a counter from 1, and is_channel_id accepts exactly that shape.
 */
#include "shell/gtk/shell_script.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo::shell::gtk {

namespace {

// Everything the script relies on is taken before any page script runs, and no object the page
// can reach ever holds the run key: the key travels only inside the array handed to the captured
// message handler, and the arguments are written to text on their own. A page that later
// replaces JSON, Object.prototype.toJSON, Array or Promise methods or the message handler can
// neither read the key nor forge answers.
constexpr std::string_view script_template = R"js((() => {
  "use strict";
  const key = "@KEY@";
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const encode = TextEncoder.prototype.encode.bind(new TextEncoder());
  const apply = Reflect.apply;
  const byteLength =
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), "length").get;
  const maxArgumentsBytes = @LIMIT@;
  const parse = JSON.parse;
  const PromiseType = Promise;
  const then = Promise.prototype.then;
  const defineProperty = Object.defineProperty;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const channels = new Map();
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const tokenBytes = crypto.getRandomValues(new Uint8Array(16));
  const documentToken = Array.from(tokenBytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  let nextChannel = 1;

  // Arguments larger than the native side reads are not sent at all, only their size: a page's
  // oversized request then costs the program nothing but its refusal.
  function argumentsMessage(args) {
    const text = stringify(args);
    if (typeof text !== "string") return null;
    // Every UTF-16 unit takes at least one byte, so so long a text is too large without encoding it.
    if (text.length > maxArgumentsBytes) return text.length;
    const size = apply(byteLength, encode(text), []);
    return size > maxArgumentsBytes ? size : text;
  }

  function invoke(command, args = {}) {
    return new PromiseType((resolve, reject) => {
      let sent;
      try {
        sent = post([key, typeof command === "string" ? command : null, argumentsMessage(args)]);
      } catch (error) {
        reject(String(error));
        return;
      }
      // With its own undefined constructor the reply promise never consults the page's
      // Promise.prototype.constructor or species when it is chained.
      defineProperty(sent, "constructor", { value: undefined });
      // The shell's answer is the text of the reply's rejection, [1, value] or [0, error]; a
      // reply that fulfils comes from the engine alone, when the shell dropped the message.
      then.call(sent, () => reject("The shell gave no answer."), (error) => {
        const text = typeof error === "object" && error !== null
          ? getOwnPropertyDescriptor(error, "message")?.value : undefined;
        let answer;
        try {
          answer = parse(text);
        } catch {
          reject(String(error));
          return;
        }
        if (answer?.[0] === 1) resolve(answer[1]);
        else if (answer?.[0] === 0) reject(answer[1]);
        else reject(String(error));
      });
    });
  }

  class Channel {
    #id = `${documentToken}.${nextChannel++}`;
    constructor() {
      this.onmessage = null;
      mapSet.call(channels, this.#id, this);
    }
    toJSON() {
      return "@PREFIX@" + this.#id;
    }
  }

  Object.defineProperty(window, "__kivoShell", {
    value: Object.freeze({ invoke, Channel }),
  });
  Object.defineProperty(window, "__kivoShellDeliver", {
    value: (id, text) => {
      const channel = mapGet.call(channels, id);
      if (channel && typeof channel.onmessage === "function") channel.onmessage(parse(text));
    },
  });
})();
)js";

// Each search resumes just past the inserted value, so a value holding the placeholder is never
// rescanned and the loop ends; replacing "@KEY@" in "a@KEY@b" with "k" gives "akb" and searches
// again from index 2.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// Only lower-case, as the script's toString(16) produces.
bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

// The key lands inside a JavaScript string literal and the limit as a number literal; a hex key as
// draw_run_key makes it and a decimal number need no escaping there.
std::string shell_script(std::string_view run_key, std::size_t max_arguments_bytes) {
  std::string script(script_template);
  replace_all(script, "@LIMIT@", std::to_string(max_arguments_bytes));
  replace_all(script, "@KEY@", run_key);
  replace_all(script, "@HANDLER@", message_handler_name);
  replace_all(script, "@PREFIX@", channel_reference_prefix);
  return script;
}

// The message travels as a string literal and is parsed on the page, so no text handed to a
// channel can ever run as script.
std::string channel_delivery_script(std::string_view channel_id, std::string_view json_text) {
  // Dumping the text as a JSON string gives a quoted, escaped JavaScript string literal;
  // ensure_ascii off keeps non-ASCII characters as they are, and invalid UTF-8 is replaced by
  // U+FFFD instead of throwing.
  const auto text_literal = nlohmann::json(std::string(json_text))
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The id goes between double quotes unescaped; an id that passes is_channel_id holds only hex
  // digits, one dot and decimal digits.
  std::string script = "window.__kivoShellDeliver(\"";
  script += channel_id;
  script += "\",";
  script += text_literal;
  script += ");";
  return script;
}

// The token is 32 characters, the hex of the script's 16 random bytes; requiring at least 34
// leaves room for the dot and one digit, so the counter is never empty and front() is valid.
// Example: 32 hex digits, ".", "12" passes; ".012" fails.
bool is_channel_id(std::string_view id) {
  constexpr std::size_t token_length = 32;
  if (id.size() < token_length + 2 || id[token_length] != '.')
    return false;
  const auto token = id.substr(0, token_length);
  const auto counter = id.substr(token_length + 1);
  // No leading zero, matching the decimal counter the script starts at 1.
  return std::all_of(token.begin(), token.end(), is_lower_hex) && counter.size() <= 15 &&
         counter.front() != '0' &&
         std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kivo::shell::gtk
