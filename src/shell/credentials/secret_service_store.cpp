#include "shell/credentials/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace kivo::shell {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
// The service keeps every secret value in memory that it overwrites with zeros when it is freed.
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ServiceHandle = std::unique_ptr<SecretService, ObjectUnref>;
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;
using AttributesHandle = std::unique_ptr<GHashTable, TableUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using ValueHandle = std::unique_ptr<SecretValue, ValueUnref>;

// Connecting, with a session for the secrets' transfer, is what providing the entry means here:
// without it no operation can reach the store.
std::expected<ServiceHandle, CredentialError> connect() {
  GError* error = nullptr;
  ServiceHandle service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  const ErrorHandle owned_error(error);
  if (!service) {
    return std::unexpected(CredentialError::unavailable);
  }
  return service;
}

// The table borrows the entry's texts; it must not outlive the entry.
AttributesHandle attributes_of(const CredentialEntry& entry) {
  AttributesHandle attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                      const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("username"),
                      const_cast<char*>(entry.user_name.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("target"),
                      const_cast<char*>(entry.target_name.c_str()));
  return attributes;
}

CredentialError error_kind(const GError* error) {
  return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ? CredentialError::locked
                                                                      : CredentialError::failed;
}

// The matching items, locked ones included, after the service was asked to unlock them. A lookup
// that skipped locked items would take a locked entry for a missing one, and a caller that then
// writes a new secret would replace the one it could not see.
std::expected<ItemList, CredentialError> find_items(SecretService* service,
                                                    const CredentialEntry& entry, int flags) {
  const AttributesHandle attributes = attributes_of(entry);
  GError* error = nullptr;
  ItemList items(secret_service_search_sync(
      service, nullptr, attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | flags), nullptr, &error));
  const ErrorHandle owned_error(error);
  if (owned_error) {
    return std::unexpected(error_kind(owned_error.get()));
  }
  if (!items) {
    return std::unexpected(CredentialError::missing);
  }
  return items;
}

}  // namespace

std::expected<std::string, CredentialError> SecretServiceStore::read_secret(
    const CredentialEntry& entry) {
  auto service = connect();
  if (!service) {
    return std::unexpected(service.error());
  }
  auto items = find_items(service->get(), entry, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) {
    return std::unexpected(items.error());
  }
  auto* item = static_cast<SecretItem*>(items->get()->data);
  if (secret_item_get_locked(item)) {
    return std::unexpected(CredentialError::locked);
  }
  const ValueHandle value(secret_item_get_secret(item));
  if (!value) {
    return std::unexpected(CredentialError::failed);
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

std::expected<void, CredentialError> SecretServiceStore::write_secret(const CredentialEntry& entry,
                                                                      std::string_view secret) {
  auto service = connect();
  if (!service) {
    return std::unexpected(service.error());
  }
  const AttributesHandle attributes = attributes_of(entry);
  const ValueHandle value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* error = nullptr;
  const gboolean stored = secret_service_store_sync(
      service->get(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
      entry.target_name.c_str(), value.get(), nullptr, &error);
  const ErrorHandle owned_error(error);
  if (!stored) {
    return std::unexpected(error_kind(owned_error.get()));
  }
  return {};
}

std::expected<void, CredentialError> SecretServiceStore::delete_secret(
    const CredentialEntry& entry) {
  auto service = connect();
  if (!service) {
    return std::unexpected(service.error());
  }
  auto items = find_items(service->get(), entry, SECRET_SEARCH_ALL);
  if (!items) {
    return std::unexpected(items.error());
  }
  // A locked item cannot be deleted; reporting the others' removal as success would leave it.
  for (GList* node = items->get(); node != nullptr; node = node->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
      return std::unexpected(CredentialError::locked);
    }
  }
  for (GList* node = items->get(); node != nullptr; node = node->next) {
    GError* error = nullptr;
    const gboolean deleted =
        secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &error);
    const ErrorHandle owned_error(error);
    if (!deleted) {
      return std::unexpected(error_kind(owned_error.get()));
    }
  }
  return {};
}

}  // namespace kivo::shell
