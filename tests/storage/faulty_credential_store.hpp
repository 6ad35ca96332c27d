/*
 * Wraps a real credential store held by reference, which must outlive it. Until fail is called
 * every call is forwarded; afterwards each call of the chosen operation returns the chosen error
 * without reaching the store, while the other two operations still forward. A second fail replaces
 * the first, so only one operation fails at a time.
 */
#pragma once

#include <optional>

#include "shell/credentials/credential_store.hpp"

namespace kivo::testing {

enum class CredentialOperation { read, write, remove };

// Forwards to a real credential store, except that one chosen operation fails the chosen way
// without reaching it, as a locked or vanished store would.
class FaultyCredentialStore final : public shell::CredentialStore {
 public:
  explicit FaultyCredentialStore(shell::CredentialStore& real) : real_(real) {}

  void fail(CredentialOperation operation, shell::CredentialError error) {
    operation_ = operation;
    error_ = error;
  }

  std::expected<std::string, shell::CredentialError> read_secret(
      const shell::CredentialEntry& entry) override {
    if (failing(CredentialOperation::read)) {
      return std::unexpected(*error_);
    }
    return real_.read_secret(entry);
  }

  std::expected<void, shell::CredentialError> write_secret(const shell::CredentialEntry& entry,
                                                           std::string_view secret) override {
    if (failing(CredentialOperation::write)) {
      return std::unexpected(*error_);
    }
    return real_.write_secret(entry, secret);
  }

  std::expected<void, shell::CredentialError> delete_secret(
      const shell::CredentialEntry& entry) override {
    if (failing(CredentialOperation::remove)) {
      return std::unexpected(*error_);
    }
    return real_.delete_secret(entry);
  }

 private:
  // An empty error_ means nothing is armed, so operation_'s default of read has no effect until
  // fail sets both.
  bool failing(CredentialOperation operation) const { return error_ && operation_ == operation; }

  shell::CredentialStore& real_;
  CredentialOperation operation_ = CredentialOperation::read;
  std::optional<shell::CredentialError> error_;
};

}  // namespace kivo::testing
