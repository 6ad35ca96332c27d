// Debian's minisign, run by the tests: key pairs and signatures made at test time, and its own
// verdict on a signature.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::testing {

// Standard Base64 with padding, as the feed carries key and signature files.
std::string base64(std::string_view bytes);
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);

// The trusted comment a release signs its package with: the version and the published file name.
std::string release_comment(std::string_view version,
                            std::string_view file_name = "kivostall-desktop.tar");

// A key pair without a password in a folder of its own, removed at the end.
class MinisignKeyPair {
 public:
  MinisignKeyPair();
  MinisignKeyPair(const MinisignKeyPair&) = delete;
  MinisignKeyPair& operator=(const MinisignKeyPair&) = delete;
  ~MinisignKeyPair();

  const std::filesystem::path& public_key_file() const { return public_key_; }
  std::string public_key_text() const { return read_file(public_key_); }

  // The signature file's text for these bytes: prehashed, or the legacy kind.
  std::string sign(std::string_view message, bool legacy = false,
                   std::string_view trusted_comment = "timestamp:0") const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

// Whether `minisign -V` accepts the signature file's text for the message with this key file.
bool minisign_accepts(std::string_view message, std::string_view signature_file_text,
                      const std::filesystem::path& public_key_file);

}  // namespace kivo::testing
