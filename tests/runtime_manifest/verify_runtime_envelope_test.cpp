// verify_runtime_envelope over envelopes signed with the build's test key and the compiled anchor.
#include "runtime_manifest/verify_runtime_envelope.hpp"

#include <sodium.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <kivo/build_settings.hpp>

#include "manifest_fixtures.hpp"
#include "runtime_manifest/compiled_trust.hpp"
#include "runtime_manifest/envelope_text.hpp"
#include "runtime_manifest/padded_base64.hpp"

namespace kivo::runtime_manifest {
namespace {

using namespace testing;

const nlohmann::json approvals_refusal = {
    {"code", -32602},
    {"message", "Contract approvals could not be verified. Refresh the market and try again."}};

bool accepted(std::string_view text, std::uint64_t now = test_now) {
  auto verified = verify_runtime_envelope(text, compiled_trust(), now);
  if (!verified) {
    EXPECT_EQ(WalletError(verified.error()).to_value(), approvals_refusal);
  }
  return verified.has_value();
}

// A manifest changed before it is signed.
std::string with_manifest(const std::function<void(Ordered&)>& change) {
  Ordered manifest = manifest_json(7, test_now, 2);
  change(manifest);
  return signed_envelope(manifest);
}

// A payload text changed before it is signed.
std::string with_payload_text(std::string_view from, std::string_view to) {
  return write_envelope(sign(replaced(manifest_json(7).dump(), from, to)));
}

Ordered& first_runtime(Ordered& manifest) {
  return manifest["runtimes"][0];
}

// The first runtime's contract `field` at the address of its contract `other`.
std::string with_contract_as(const char* field, const char* other) {
  return with_manifest([=](Ordered& m) { first_runtime(m)[field] = first_runtime(m)[other]; });
}

struct Row {
  const char* name;
  std::function<std::string()> text;
  bool accepted;
};

std::string padded_to(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

const std::string valid_envelope = signed_envelope(manifest_json(7));
const Envelope parts = sign(manifest_json(7).dump());

const Row rows[] = {
    // The envelope's reading rules.
    {"object form", [] { return valid_envelope; }, true},
    {"array form",
     [] {
       return nlohmann::json::array({parts.key_id, parts.payload, parts.signature}).dump();
     },
     true},
    {"array with a fourth element",
     [] {
       return nlohmann::json::array({parts.key_id, parts.payload, parts.signature, ""}).dump();
     },
     false},
    {"a fourth key", [] { return replaced(valid_envelope, "{", R"({"extra":"",)"); }, false},
    {"keyId twice",
     [] { return replaced(valid_envelope, "{", R"({"keyId":"kivo-stall-runtime-1",)"); }, false},
    {"a key in other case", [] { return replaced(valid_envelope, "\"keyId\"", "\"keyid\""); },
     false},
    {"a number for a string",
     [] { return replaced(valid_envelope, "\"kivo-stall-runtime-1\"", "1"); }, false},
    {"white space around", [] { return " \t\r\n" + valid_envelope + " \t\r\n"; }, true},
    {"anything after the value", [] { return valid_envelope + " {}"; }, false},
    {"a byte-order mark", [] { return "\xEF\xBB\xBF" + valid_envelope; }, false},
    {"a comment", [] { return valid_envelope + "/**/"; }, false},
    {"exactly 262,144 bytes", [] { return padded_to(valid_envelope, 262'144); }, true},
    {"262,145 bytes", [] { return padded_to(valid_envelope, 262'145); }, false},
    {"a key id that differs in case",
     [] { return write_envelope(sign(manifest_json(7).dump(), "Kivo-stall-runtime-1")); }, false},
    {"signature without its padding", [] { return replaced(valid_envelope, "==\"", "\""); }, false},
    {"signature with white space", [] { return replaced(valid_envelope, "==\"", "= =\""); }, false},
    {"signature with unused bits set",
     [] {
       Envelope changed = parts;
       char& last = changed.signature[changed.signature.size() - 3];
       last = last == 'A' ? 'B' : last == 'Q' ? 'R' : last == 'g' ? 'h' : 'x';
       return write_envelope(changed);
     },
     false},

    // The manifest's reading rules and its own rules.
    {"manifest in array form",
     [] {
       Ordered manifest = manifest_json(7);
       Ordered fields = Ordered::array();
       for (auto& [key, value] : manifest.items())
         fields.push_back(value);
       return signed_envelope(fields);
     },
     true},
    {"manifest with an unknown key", [] { return with_manifest([](Ordered& m) { m["x"] = 1; }); },
     false},
    {"revision twice", [] { return with_payload_text("{", R"({"revision":7,)"); }, false},
    {"revision 0", [] { return with_manifest([](Ordered& m) { m["revision"] = 0; }); }, false},
    {"revision 2^53 - 1",
     [] { return with_manifest([](Ordered& m) { m["revision"] = 9'007'199'254'740'991; }); }, true},
    {"revision 2^53",
     [] { return with_manifest([](Ordered& m) { m["revision"] = 9'007'199'254'740'992; }); },
     false},
    {"revision 1.0", [] { return with_payload_text("\"revision\":7", "\"revision\":7.0"); }, false},
    {"revision 1e0", [] { return with_payload_text("\"revision\":7", "\"revision\":7e0"); }, false},
    {"revision -0", [] { return with_payload_text("\"revision\":7", "\"revision\":-0"); }, false},
    {"chainId above 2^64 - 1",
     [] { return with_payload_text("\"chainId\":4663", "\"chainId\":18446744073709551616"); },
     false},
    {"revision as a string", [] { return with_manifest([](Ordered& m) { m["revision"] = "7"; }); },
     false},
    {"revision null", [] { return with_manifest([](Ordered& m) { m["revision"] = nullptr; }); },
     false},
    {"another schema",
     [] {
       return with_manifest([](Ordered& m) { m["schema"] = "kivo.stall.runtime-manifest.v2"; });
     },
     false},
    {"another chain", [] { return with_manifest([](Ordered& m) { m["chainId"] = 4662; }); }, false},
    {"issued 300 s ahead",
     [] { return with_manifest([](Ordered& m) { m["issuedAt"] = test_now + 300; }); }, true},
    {"issued 301 s ahead",
     [] {
       return with_manifest([](Ordered& m) {
         m["issuedAt"] = test_now + 301;
         m["expiresAt"] = test_now + 1000;
       });
     },
     false},
    {"expires when issued",
     [] { return with_manifest([](Ordered& m) { m["expiresAt"] = test_now; }); }, false},
    {"valid for 90 days",
     [] { return with_manifest([](Ordered& m) { m["expiresAt"] = test_now + 7'776'000; }); }, true},
    {"valid for 90 days and a second",
     [] { return with_manifest([](Ordered& m) { m["expiresAt"] = test_now + 7'776'001; }); },
     false},
    {"expired already (the service refuses it)",
     [] {
       return with_manifest([](Ordered& m) {
         m["issuedAt"] = test_now - 90'000;
         m["expiresAt"] = test_now - 3'600;
       });
     },
     true},
    {"no runtimes", [] { return signed_envelope(manifest_json(7, test_now, 0)); }, true},
    {"256 runtimes", [] { return signed_envelope(manifest_json(7, test_now, 256)); }, true},
    {"257 runtimes", [] { return signed_envelope(manifest_json(7, test_now, 257)); }, false},
    {"sourceCommit with an upper-case digit",
     [] {
       return with_manifest(
           [](Ordered& m) { m["sourceCommit"] = "0123456789ABCDEF0123456789abcdef01234567"; });
     },
     false},
    {"sourceCommit of 39 characters",
     [] { return with_manifest([](Ordered& m) { m["sourceCommit"] = std::string(39, 'a'); }); },
     false},
    {"sourceCommit of 41 characters",
     [] { return with_manifest([](Ordered& m) { m["sourceCommit"] = std::string(41, 'a'); }); },
     false},

    // The runtimes' rules.
    {"runtime in array form",
     [] {
       return with_manifest([](Ordered& m) {
         Ordered fields = Ordered::array();
         for (auto& [key, value] : first_runtime(m).items())
           fields.push_back(value);
         first_runtime(m) = fields;
       });
     },
     true},
    {"runtime with an unknown key",
     [] { return with_manifest([](Ordered& m) { first_runtime(m)["note"] = ""; }); }, false},
    {"an id of 128 characters",
     [] {
       return with_manifest([](Ordered& m) { first_runtime(m)["id"] = std::string(128, 'P'); });
     },
     true},
    {"an id of 129 characters",
     [] {
       return with_manifest([](Ordered& m) { first_runtime(m)["id"] = std::string(129, 'P'); });
     },
     false},
    {"an id with a dot",
     [] { return with_manifest([](Ordered& m) { first_runtime(m)["id"] = "pack.1"; }); }, false},
    {"ids Pack and pack",
     [] {
       return with_manifest([](Ordered& m) {
         m["runtimes"][0]["id"] = "Pack";
         m["runtimes"][1]["id"] = "pack";
       });
     },
     true},
    {"the same id twice",
     [] {
       return with_manifest([](Ordered& m) { m["runtimes"][1]["id"] = m["runtimes"][0]["id"]; });
     },
     false},
    {"the same market twice",
     [] {
       return with_manifest([](Ordered& m) {
         Ordered& second = m["runtimes"][1];
         second["codeHashes"].erase(second["market"].get<std::string>());
         second["market"] = m["runtimes"][0]["market"];
         second["codeHashes"][second["market"].get<std::string>()] = code_hash(99);
       });
     },
     false},
    {"an unknown policy that is well formed",
     [] { return with_manifest([](Ordered& m) { first_runtime(m)["policy"] = "v7-other"; }); },
     true},
    {"an unknown policy on a bad runtime",
     [] {
       return with_manifest([](Ordered& m) {
         first_runtime(m)["policy"] = "v7-other";
         first_runtime(m)["codeHashes"][address(0)] = "0x1";
       });
     },
     false},
    {"a checksummed market",
     [] {
       return with_manifest([](Ordered& m) {
         Ordered& runtime = first_runtime(m);
         const std::string lower = runtime["market"];
         std::string mixed = lower;
         mixed[2] = 'A';
         runtime["codeHashes"].erase(lower);
         runtime["market"] = mixed;
         runtime["codeHashes"][mixed] = code_hash(0);
       });
     },
     false},
    {"a zero address",
     [] {
       return with_manifest([](Ordered& m) {
         Ordered& runtime = first_runtime(m);
         const std::string zero = "0x" + std::string(40, '0');
         runtime["codeHashes"].erase(runtime["pot"].get<std::string>());
         runtime["pot"] = zero;
         runtime["codeHashes"][zero] = code_hash(2);
       });
     },
     false},
    {"a zero code hash",
     [] {
       return with_manifest([](Ordered& m) {
         first_runtime(m)["codeHashes"][address(1)] = "0x" + std::string(64, '0');
       });
     },
     false},
    // Two contracts at one address, the five code hashes kept (one now names no contract), so
    // only the rule that the contracts differ refuses them: the first pair, the middle and the
    // outermost.
    {"factory equal to market", [] { return with_contract_as("factory", "market"); }, false},
    {"pool equal to pot", [] { return with_contract_as("pool", "pot"); }, false},
    {"entropy equal to market", [] { return with_contract_as("entropy", "market"); }, false},
    {"a sixth code hash",
     [] {
       return with_manifest(
           [](Ordered& m) { first_runtime(m)["codeHashes"][address(9)] = code_hash(9); });
     },
     false},
    {"a code hash missing",
     [] {
       return with_manifest([](Ordered& m) { first_runtime(m)["codeHashes"].erase(address(4)); });
     },
     false},
    {"a code hash that is no string",
     [] {
       return with_manifest([](Ordered& m) { first_runtime(m)["codeHashes"][address(4)] = 1; });
     },
     false},
    {"a code hash written twice, the later one good",
     [] {
       const std::string key = "\"" + address(0) + "\":";
       return with_payload_text(key, key + "\"0x1\"," + key);
     },
     true},
    {"a code hash written twice, the later one bad",
     [] {
       const std::string entry = "\"" + address(0) + "\":\"" + code_hash(0) + "\"";
       return with_payload_text(entry, entry + ",\"" + address(0) + "\":\"0x1\"");
     },
     false},
};

TEST(VerifyRuntimeEnvelope, ReadsEveryRuleAsWritten) {
  for (const Row& row : rows)
    EXPECT_EQ(accepted(row.text()), row.accepted) << row.name;
}

TEST(VerifyRuntimeEnvelope, GivesTheEnvelopeAsReadAndTheManifest) {
  auto verified = verify_runtime_envelope(" " + valid_envelope, compiled_trust(), test_now);
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(verified->envelope, parts);
  EXPECT_EQ(verified->manifest.revision, 7u);
  ASSERT_EQ(verified->manifest.runtimes.size(), 1u);
  EXPECT_EQ(verified->manifest.runtimes[0].code_hashes.at(address(3)), code_hash(3));
  // Written back, it reads the same.
  auto again =
      verify_runtime_envelope(write_envelope(verified->envelope), compiled_trust(), test_now);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *verified);
}

TEST(VerifyRuntimeEnvelope, RefusesASignatureOverOtherBytes) {
  const std::string payload = manifest_json(7).dump();
  Envelope other = sign(manifest_json(8).dump());
  other.payload = payload;
  EXPECT_FALSE(accepted(write_envelope(other)));
  // One blank more in the payload, after signing.
  Envelope spaced = sign(payload);
  spaced.payload = replaced(spaced.payload, ",", ", ");
  EXPECT_FALSE(accepted(write_envelope(spaced)));
}

TEST(VerifyRuntimeEnvelope, RefusesAKeyIdOtherThanTheAnchors) {
  EXPECT_FALSE(accepted(write_envelope(sign(manifest_json(7).dump(), "kivo-stall-runtime-2"))));
  EXPECT_FALSE(accepted(write_envelope(sign(manifest_json(7).dump(), "kivo-stall-runtime-1 "))));
}

// Signs `message` directly, to see what exactly the signature must cover.
std::string signed_over(std::string_view message, const std::string& payload) {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), test_key().data());
  return write_envelope({"kivo-stall-runtime-1", payload,
                         encode_padded_base64(std::string_view(
                             reinterpret_cast<const char*>(signature), sizeof signature))});
}

TEST(VerifyRuntimeEnvelope, SignatureCoversTheDomainAZeroByteAndThePayload) {
  const std::string payload = manifest_json(7).dump();
  const std::string domain(build_settings::manifest_signing_domain);
  ASSERT_EQ(domain.size(), 31u);
  EXPECT_TRUE(accepted(signed_over(domain + '\0' + payload, payload)));
  EXPECT_FALSE(accepted(signed_over(payload, payload)));
  EXPECT_FALSE(accepted(signed_over(domain + payload, payload)));
  EXPECT_FALSE(accepted(signed_over(domain + '\n' + payload, payload)));
  EXPECT_FALSE(accepted(
      signed_over("kivo.stall.runtime-manifest.v1" + std::string(1, '\0') + payload, payload)));
}

TEST(VerifyRuntimeEnvelope, SignatureCoversThePayloadAfterItsEscapesAreDecoded) {
  const std::string payload = manifest_json(7).dump();
  const Envelope signed_payload = sign(payload);
  // The payload's quotes and the first letter of its schema written as \u escapes.
  std::string escaped = nlohmann::json(payload).dump();
  escaped = replaced(escaped, "kivo.stall", "\\u006bivo.stall");
  std::string quoted;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped.compare(i, 2, "\\\"") == 0) {
      quoted += "\\u0022";
      ++i;
    } else {
      quoted += escaped[i];
    }
  }
  const std::string text = R"({"keyId":"kivo-stall-runtime-1","payload":)" + quoted +
                           R"(,"signature":")" + signed_payload.signature + "\"}";
  auto verified = verify_runtime_envelope(text, compiled_trust(), test_now);
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(verified->envelope.payload, payload);

  // Signed over the escaped text instead: refused.
  EXPECT_FALSE(accepted(
      signed_over(std::string(build_settings::manifest_signing_domain) + '\0' + quoted, payload)));
  // Escapes inside the payload are decoded before its rules: \u0030 is the digit 0.
  EXPECT_TRUE(accepted(
      write_envelope(sign(replaced(payload, "\"0123456789abcdef", "\"\\u0030123456789abcdef")))));
  // A lone surrogate is no text.
  EXPECT_FALSE(accepted(replaced(text, "\\u006bivo", "\\ud800ivo")));
}

TEST(CompiledTrust, ReadsAndNamesTheSignerAndTheManifestHost) {
  const Trust trust = compiled_trust();
  EXPECT_EQ(trust.key_id, "kivo-stall-runtime-1");
  EXPECT_EQ(trust.public_key, tools::public_key_base64(test_key()));
  EXPECT_EQ(trust.url, "https://" + std::string(build_settings::cdn_host) +
                           "/quessel/market/runtime-manifest/v1.json");
}

}  // namespace
}  // namespace kivo::runtime_manifest
