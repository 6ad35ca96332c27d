#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kivo::shell {

// Why a credential-store operation did not succeed. Callers treat a missing entry as a normal
// answer, a store they cannot reach at all as its own refusal, and tell a locked store apart so
// that the user can be asked to unlock it.
enum class CredentialError { missing, unavailable, locked, failed };

// One entry of the system credential store, found by all three names together.
struct CredentialEntry {
  std::string service;
  std::string user_name;
  std::string target_name;
};

// The system credential store: one secret per entry, stored and returned as the same bytes.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::expected<std::string, CredentialError> read_secret(const CredentialEntry& entry) = 0;
  // Creates the entry or replaces its secret.
  virtual std::expected<void, CredentialError> write_secret(const CredentialEntry& entry,
                                                            std::string_view secret) = 0;
  virtual std::expected<void, CredentialError> delete_secret(const CredentialEntry& entry) = 0;
};

}  // namespace kivo::shell
