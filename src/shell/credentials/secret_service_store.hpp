#pragma once

#include "shell/credentials/credential_store.hpp"

namespace kivo::shell {

// The credential store of the desktop session: the freedesktop Secret Service (GNOME Keyring,
// KWallet and others) through libsecret. Each entry is one item in the default collection whose
// attributes "service", "username" and "target" hold the entry's three names.
//
// A locked item or collection is unlocked through the service's own prompt, so every call may
// wait for the user; call it off the UI thread.
class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::string, CredentialError> read_secret(const CredentialEntry& entry) override;
  std::expected<void, CredentialError> write_secret(const CredentialEntry& entry,
                                                    std::string_view secret) override;
  std::expected<void, CredentialError> delete_secret(const CredentialEntry& entry) override;
};

}  // namespace kivo::shell
