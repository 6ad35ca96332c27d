/*
 * Runs the minisign command-line tool through the shell to make key pairs, sign messages and give
 * its own verdict, with libsodium Base64 and whole-file helpers beside it. A MinisignKeyPair makes
 * a private folder with mkdtemp, generates key.pub and key.sec in it, and removes the folder when
 * destroyed. sign writes the message and its signature to fixed names in that folder, so each call
 * overwrites the previous call's files. minisign_accepts uses a fresh folder for each call and
 * removes it afterwards.
 */
#include "minisign_tool.hpp"

#include <sodium.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kivo::testing {
namespace {

std::filesystem::path make_folder() {
  // mkdtemp replaces the XXXXXX in place and creates the folder, so the returned path is the one
  // made.
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-minisign-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

int run(const std::string& command) {
  // Output is discarded and stdin is /dev/null, so minisign cannot wait for a password; the result
  // is the shell's wait status, 0 only on a zero exit.
  return std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which is dropped: 3 bytes give 4 characters plus
  // the NUL, and empty input gives "".
  text.resize(text.size() - 1);
  return text;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string release_comment(std::string_view version, std::string_view file_name) {
  return "timestamp:0\tfile:" + std::string(file_name) + "\tversion:" + std::string(version);
}

MinisignKeyPair::MinisignKeyPair()
    : folder_(make_folder()), public_key_(folder_ / "key.pub"), secret_key_(folder_ / "key.sec") {
  // -W leaves the secret key without a password and -f overwrites existing key files.
  if (run("minisign -G -W -f -p " + quoted(public_key_) + " -s " + quoted(secret_key_)) != 0)
    throw std::runtime_error("minisign -G failed");
}

MinisignKeyPair::~MinisignKeyPair() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string MinisignKeyPair::sign(std::string_view message, bool legacy,
                                  std::string_view trusted_comment) const {
  const auto file = folder_ / "message";
  write_file(file, message);
  std::string command = "minisign -S -s " + quoted(secret_key_) + " -m " + quoted(file) + " -x " +
                        quoted(folder_ / "message.minisig") + " -t '" +
                        std::string(trusted_comment) + "'";
  if (legacy)
    command += " -l";
  if (run(command) != 0)
    throw std::runtime_error("minisign -S failed");
  return read_file(folder_ / "message.minisig");
}

bool minisign_accepts(std::string_view message, std::string_view signature_file_text,
                      const std::filesystem::path& public_key_file) {
  const auto folder = make_folder();
  write_file(folder / "message", message);
  write_file(folder / "message.minisig", signature_file_text);
  const bool accepted =
      run("minisign -V -q -p " + quoted(public_key_file) + " -m " + quoted(folder / "message") +
          " -x " + quoted(folder / "message.minisig")) == 0;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return accepted;
}

}  // namespace kivo::testing
