// verify_minisign against Debian's minisign: for every signature file below, ours accepts exactly
// when `minisign -V` does. Keys and signatures are made at test time.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "minisign_tool.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/minisign_base64.hpp"

namespace kivo::shell {
namespace {

using testing::base64;
using testing::MinisignKeyPair;

// Splits on '\n' only, so a '\r' stays at the end of its line, and a final newline adds no empty
// line: "a\nb\n" and "a\nb" both give {"a", "b"}, and "" gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

// Puts the ending after every line, the last one included, so joined(lines_of(f)) ends with a
// newline even when f did not; {"a", "b"} with "\r\n" gives "a\r\nb\r\n".
std::string joined(const std::vector<std::string>& lines, std::string_view ending = "\n") {
  std::string text;
  for (const auto& line : lines)
    text += line + std::string(ending);
  return text;
}

// Decodes a Base64 line, changes its bytes and encodes it again.
std::string rewrite_line(const std::string& line, const std::function<void(std::string&)>& edit) {
  // value() throws when the line is not valid Base64, ending the test instead of building a case.
  auto bytes = decode_minisign_base64(line).value();
  edit(bytes);
  return base64(bytes);
}

std::string with_line(const std::string& file, std::size_t index,
                      const std::function<std::string(const std::string&)>& change) {
  auto lines = lines_of(file);
  lines.at(index) = change(lines.at(index));
  return joined(lines);
}

// One signature file to judge. An empty expected leaves the verdict to minisign and checks only
// that both verifiers agree.
struct Case {
  std::string name;
  std::string message;
  std::string signature_file;
  std::optional<bool> expected;  // the verdict the case is built for, where it is certain
};

class MinisignDifferential : public ::testing::Test {
 protected:
  // Each key pair runs minisign -G, so both are made once and shared by the suite's tests;
  // verdicts always use key's public key, and other_key only signs.
  static void SetUpTestSuite() {
    key = new MinisignKeyPair();
    other_key = new MinisignKeyPair();
  }
  static void TearDownTestSuite() {
    delete key;
    delete other_key;
  }

  // minisign reads the message, signature and key as files, while verify_minisign takes each
  // file's text Base64-encoded.
  static void expect_same_verdict(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const bool theirs =
          testing::minisign_accepts(c.message, c.signature_file, key->public_key_file());
      const bool ours =
          verify_minisign(c.message, base64(c.signature_file), base64(key->public_key_text()))
              .has_value();
      // The second check catches a case whose edit does not do what its name says, which agreement
      // alone would let pass.
      EXPECT_EQ(ours, theirs) << c.name;
      if (c.expected) {
        EXPECT_EQ(theirs, *c.expected) << c.name << " (minisign's verdict)";
      }
    }
  }

  static inline MinisignKeyPair* key = nullptr;
  static inline MinisignKeyPair* other_key = nullptr;
};

// 25 bytes of text, then 4096 bytes of 0x7f, 4121 in all, so byte 100 lies in the filler.
const std::string package_bytes = "kivo.stall package bytes\n" + std::string(4096, '\x7f');

TEST_F(MinisignDifferential, SignaturesAndTamperedBytes) {
  const std::string prehashed = key->sign(package_bytes);
  const std::string legacy = key->sign(package_bytes, true);
  std::string flipped = package_bytes;
  flipped[100] ^= 1;
  expect_same_verdict({
      {"prehashed", package_bytes, prehashed, true},
      {"legacy", package_bytes, legacy, true},
      {"empty package", "", key->sign(""), true},
      {"prehashed, a byte changed", flipped, prehashed, false},
      {"legacy, a byte changed", flipped, legacy, false},
      {"a byte appended", package_bytes + "x", prehashed, false},
      {"truncated package", package_bytes.substr(0, package_bytes.size() - 1), legacy, false},
  });
}

TEST_F(MinisignDifferential, KeysAndKeyIds) {
  const std::string prehashed = key->sign(package_bytes);
  const std::string by_other = other_key->sign(package_bytes);
  // Bytes 0 and 1 of the decoded signature line mark the algorithm, bytes 2 to 9 are the key id,
  // and the signature follows.
  const std::string our_key_id =
      decode_minisign_base64(lines_of(prehashed)[1]).value().substr(2, 8);
  expect_same_verdict({
      {"another key", package_bytes, by_other, false},
      // The other key's signature under our key id: the id matches, the signature does not.
      {"another key under our key id", package_bytes,
       with_line(by_other, 1,
                 [&](const std::string& line) {
                   // Our key id on the other key's signature: the key lookup passes and only the
                   // signature check can refuse it.
                   return rewrite_line(line, [&](std::string& b) { b.replace(2, 8, our_key_id); });
                 }),
       false},
      {"another key id", package_bytes,
       with_line(prehashed, 1,
                 [](const std::string& line) {
                   // Flips one bit of the key id's fourth byte, so the id no longer names our key.
                   return rewrite_line(line, [](std::string& b) { b[5] ^= 0x20; });
                 }),
       false},
      {"legacy mark on a prehashed signature", package_bytes,
       with_line(prehashed, 1,
                 [](const std::string& line) {
                   // Setting byte 1 to 'd' labels the prehashed signature as legacy, the other way
                   // of checking it, so it must fail.
                   return rewrite_line(line, [](std::string& b) { b[1] = 'd'; });
                 }),
       false},
      {"unknown algorithm", package_bytes,
       with_line(prehashed, 1,
                 [](const std::string& line) {
                   return rewrite_line(line, [](std::string& b) { b[1] = 'x'; });
                 }),
       false},
  });
}

TEST_F(MinisignDifferential, TrustedComments) {
  const std::string signed_file =
      key->sign(package_bytes, false, "timestamp:1700000000 file:kivo.tar");
  // substr(8) drops "trusted " and substr(2) drops "un", leaving each line with the wrong prefix;
  // this trusted comment ends in 'r', so writing 'X' over it always changes it.
  expect_same_verdict({
      {"changed trusted comment", package_bytes,
       with_line(signed_file, 2,
                 [](const std::string& line) { return line.substr(0, line.size() - 1) + "X"; }),
       false},
      {"trusted comment cut short", package_bytes,
       with_line(signed_file, 2,
                 [](const std::string& line) { return line.substr(0, line.size() - 4); }),
       false},
      {"trusted comment without its prefix", package_bytes,
       with_line(signed_file, 2, [](const std::string& line) { return line.substr(8); }), false},
      {"untrusted comment changed", package_bytes,
       with_line(signed_file, 0, [](const std::string& line) { return line + " (edited)"; }), true},
      {"untrusted comment without its prefix", package_bytes,
       with_line(signed_file, 0, [](const std::string& line) { return line.substr(2); }), false},
      {"global signature changed", package_bytes,
       with_line(signed_file, 3,
                 [](const std::string& line) {
                   return rewrite_line(line, [](std::string& b) { b[0] ^= 1; });
                 }),
       false},
  });
}

// The signature line decodes to 74 bytes, 100 Base64 characters ending in one '=': cutting 4
// characters removes a whole group, cutting 1 only the padding.
TEST_F(MinisignDifferential, Base64AndLayout) {
  const std::string signed_file = key->sign(package_bytes);
  const auto lines = lines_of(signed_file);
  auto signature_line = [&](std::function<std::string(const std::string&)> change) {
    return with_line(signed_file, 1, std::move(change));
  };
  auto global_line = [&](std::function<std::string(const std::string&)> change) {
    return with_line(signed_file, 3, std::move(change));
  };
  expect_same_verdict({
      {"signature truncated by 4", package_bytes,
       signature_line([](const std::string& l) { return l.substr(0, l.size() - 4); }), false},
      {"signature truncated by 1", package_bytes,
       signature_line([](const std::string& l) { return l.substr(0, l.size() - 1); }), false},
      {"signature without padding", package_bytes,
       signature_line([](const std::string& l) { return l.substr(0, l.find('=')); }), false},
      {"signature with a character outside the alphabet", package_bytes,
       signature_line([](std::string l) { return l.replace(10, 1, "!"); }), false},
      {"signature padded in the middle", package_bytes,
       signature_line([](std::string l) { return l.replace(8, 1, "="); }), false},
      {"signature with a space", package_bytes,
       signature_line([](std::string l) { return l.insert(20, " "); }), false},
      {"signature with unused bits set", package_bytes, signature_line([](std::string l) {
         // The character before the padding carries two unused bits.
         const std::size_t last = l.find('=') - 1;
         // 'A' XOR 1 would be '@', outside the alphabet, so 'A' becomes 'B' instead.
         l[last] = l[last] == 'A' ? 'B' : static_cast<char>(l[last] ^ 1);
         return l;
       }),
       std::nullopt},
      {"global signature truncated", package_bytes,
       global_line([](const std::string& l) { return l.substr(0, l.size() - 4); }), false},
      {"global signature with trailing garbage", package_bytes,
       global_line([](const std::string& l) { return l + "AAAA"; }), false},
      {"crlf line endings", package_bytes, joined(lines, "\r\n"), true},
      {"no newline after the global signature", package_bytes,
       signed_file.substr(0, signed_file.size() - 1), true},
      {"no newline after the trusted comment", package_bytes,
       joined({lines[0], lines[1]}) + lines[2], false},
      {"lines after the global signature", package_bytes, signed_file + "more\n", true},
      {"global signature missing", package_bytes, joined({lines[0], lines[1], lines[2]}), false},
      {"empty file", package_bytes, "", false},
      {"overlong untrusted comment", package_bytes,
       with_line(signed_file, 0, [](const std::string& l) { return l + std::string(1100, 'c'); }),
       false},
  });
}

// The raw signature file is refused as malformed_signature, and the raw key text or an empty key
// as malformed_key; the Base64 call first shows the files themselves are valid.
TEST(VerifyMinisign, RefusesAKeyOrSignatureThatIsNoBase64File) {
  MinisignKeyPair key;
  const std::string signed_file = key.sign("bytes");
  const std::string key_text = base64(key.public_key_text());
  EXPECT_TRUE(verify_minisign("bytes", base64(signed_file), key_text));
  EXPECT_EQ(verify_minisign("bytes", signed_file, key_text).error(),
            MinisignFailure::malformed_signature);
  EXPECT_EQ(verify_minisign("bytes", base64(signed_file), key.public_key_text()).error(),
            MinisignFailure::malformed_key);
  EXPECT_EQ(verify_minisign("bytes", base64(signed_file), "").error(),
            MinisignFailure::malformed_key);
}

}  // namespace
}  // namespace kivo::shell
