#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/updater/minisign_base64.hpp"

namespace kivo::shell {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view legacy_algorithm = "Ed";
constexpr std::string_view prehashed_algorithm = "ED";

// Buffer sizes of the minisign tool's line reads: a line, its newline included, must fit in one
// less than these.
constexpr std::size_t comment_line_buffer = 1024;
constexpr std::size_t trusted_comment_buffer = 8192;
// Base64 of n bytes plus a newline and a carriage return.
constexpr std::size_t base64_line_buffer(std::size_t bytes) {
  return (bytes + 2) / 3 * 4 + 1 + 2;
}
constexpr std::size_t signature_bytes = 2 + 8 + 64;

// Reads lines as fgets into a buffer of a fixed size and then a C string would: a line is cut at
// the buffer size, at a NUL byte it ends as a string, and it counts only when its newline is in
// what remains; its text ends at the first carriage return or newline.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // The raw string a read gives, or none at the end of the text.
  std::optional<std::string_view> read_raw(std::size_t buffer_size) {
    if (rest_.empty())
      return std::nullopt;
    std::size_t length = std::min(rest_.size(), buffer_size - 1);
    if (auto newline = rest_.substr(0, length).find('\n'); newline != std::string_view::npos)
      length = newline + 1;
    std::string_view read = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return read.substr(0, std::min(read.size(), read.find('\0')));
  }

  // A raw string cut to its text; none when it holds no newline ("too long" or an unended line).
  static std::optional<std::string_view> trimmed(std::string_view raw) {
    if (raw.find('\n') == std::string_view::npos)
      return std::nullopt;
    return raw.substr(0, raw.find_first_of("\r\n"));
  }

  std::optional<std::string_view> read_line(std::size_t buffer_size) {
    auto raw = read_raw(buffer_size);
    if (!raw)
      return std::nullopt;
    return trimmed(*raw);
  }

 private:
  std::string_view rest_;
};

template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& target, std::string_view source) {
  std::memcpy(target.data(), source.data(), N);
}

std::optional<std::string> decode_standard_base64(std::string_view text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

bool verify_detached(const std::array<unsigned char, 64>& signature, std::string_view message,
                     const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  LineReader lines(file_text);
  if (!lines.read_line(comment_line_buffer))
    return std::nullopt;
  auto key_line = lines.read_raw(base64_line_buffer(42));
  if (!key_line)
    return std::nullopt;
  // The key line may be the file's last, without a newline.
  std::string_view text = key_line->substr(0, key_line->find_first_of("\r\n"));
  auto bytes = decode_minisign_base64(text);
  if (!bytes || bytes->size() != 42 || std::string_view(*bytes).substr(0, 2) != legacy_algorithm)
    return std::nullopt;
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<MinisignSignature, MinisignFailure> parse_minisign_signature(
    std::string_view file_text) {
  const auto malformed = std::unexpected(MinisignFailure::malformed_signature);
  LineReader lines(file_text);
  auto untrusted = lines.read_line(comment_line_buffer);
  if (!untrusted || !untrusted->starts_with(untrusted_prefix))
    return malformed;
  auto signature_line = lines.read_line(base64_line_buffer(signature_bytes));
  if (!signature_line)
    return malformed;
  auto trusted_raw = lines.read_raw(trusted_comment_buffer);
  if (!trusted_raw || !trusted_raw->starts_with(trusted_prefix))
    return malformed;
  auto trusted = LineReader::trimmed(trusted_raw->substr(trusted_prefix.size()));
  if (!trusted)
    return malformed;
  // The last line needs no newline.
  auto global_raw = lines.read_raw(base64_line_buffer(64));
  if (!global_raw)
    return malformed;
  const std::string_view global_line = global_raw->substr(0, global_raw->find_first_of("\r\n"));

  auto signature_bytes_read = decode_minisign_base64(*signature_line);
  if (!signature_bytes_read || signature_bytes_read->size() != signature_bytes)
    return malformed;
  const std::string_view signature_view = *signature_bytes_read;
  MinisignSignature signature;
  if (signature_view.substr(0, 2) == prehashed_algorithm)
    signature.prehashed = true;
  else if (signature_view.substr(0, 2) != legacy_algorithm)
    return std::unexpected(MinisignFailure::unknown_algorithm);
  auto global_bytes = decode_minisign_base64(global_line);
  if (!global_bytes || global_bytes->size() != 64)
    return malformed;
  copy_bytes(signature.key_id, signature_view.substr(2, 8));
  copy_bytes(signature.signature, signature_view.substr(10, 64));
  signature.trusted_comment = std::string(*trusted);
  copy_bytes(signature.global_signature, *global_bytes);
  return signature;
}

std::expected<std::string, MinisignFailure> verify_minisign(std::string_view message,
                                                            std::string_view signature_base64,
                                                            std::string_view public_key_base64) {
  if (sodium_init() < 0)
    return std::unexpected(MinisignFailure::invalid_signature);
  auto key_file = decode_standard_base64(public_key_base64);
  auto key = key_file ? parse_minisign_public_key(*key_file) : std::nullopt;
  if (!key)
    return std::unexpected(MinisignFailure::malformed_key);
  auto signature_file = decode_standard_base64(signature_base64);
  if (!signature_file)
    return std::unexpected(MinisignFailure::malformed_signature);
  auto signature = parse_minisign_signature(*signature_file);
  if (!signature)
    return std::unexpected(signature.error());
  if (signature->key_id != key->key_id)
    return std::unexpected(MinisignFailure::key_mismatch);

  bool signed_ok = false;
  if (signature->prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    signed_ok = verify_detached(signature->signature,
                                std::string_view(reinterpret_cast<char*>(hash), sizeof hash), *key);
  } else {
    signed_ok = verify_detached(signature->signature, message, *key);
  }
  if (!signed_ok)
    return std::unexpected(MinisignFailure::invalid_signature);

  std::string signed_comment(reinterpret_cast<const char*>(signature->signature.data()),
                             signature->signature.size());
  signed_comment += signature->trusted_comment;
  if (!verify_detached(signature->global_signature, signed_comment, *key))
    return std::unexpected(MinisignFailure::invalid_comment);
  return std::move(signature->trusted_comment);
}

}  // namespace kivo::shell
