/*
 * Tests the Secret Service credential store against the session's real service. items_of_service
 * searches that service directly through libsecret, so the tests check what the store actually
 * saved, not only what it reads back. That means the label and the service, username and target
 * attributes. Each test process uses a service name carrying its pid, and TearDown deletes the
 * entry.
 */
#include <libsecret/secret.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/credentials/secret_service_store.hpp"

namespace kivo::testing {
namespace {

using shell::CredentialEntry;
using shell::CredentialError;

// What the session's Secret Service itself holds for the service, read without the store under
// test: each item's label and attributes.
struct StoredItem {
  std::string label;
  std::map<std::string, std::string> attributes;
};

std::vector<StoredItem> items_of_service(const std::string& service) {
  // The table has no destroy functions, so it borrows its key and value, and service must outlive
  // the search.
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  GError* error = nullptr;
  GList* found =
      secret_service_search_sync(nullptr, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(query);
  EXPECT_EQ(error, nullptr);
  g_clear_error(&error);
  std::vector<StoredItem> items;
  for (GList* node = found; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    StoredItem stored;
    // The label comes back as a new allocation, freed once it is copied into the string.
    gchar* label = secret_item_get_label(item);
    stored.label = label;
    g_free(label);
    // A new reference to the attribute table, dropped after its entries are copied.
    GHashTable* attributes = secret_item_get_attributes(item);
    GHashTableIter iter;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &name, &value)) {
      stored.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
    }
    g_hash_table_unref(attributes);
    items.push_back(std::move(stored));
  }
  // Frees the list and drops the reference each node holds on its item.
  g_list_free_full(found, g_object_unref);
  return items;
}

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  // Each test process has a service of its own, so suites running side by side never meet.
  std::string service = "com.kivostall.desktop.test-" + std::to_string(::getpid());
  CredentialEntry entry{service, "kivostall.wallet.v1", "kivostall.wallet.v1." + service};
  shell::SecretServiceStore store;

  // The result is ignored, so deleting an entry a test already removed is harmless.
  void TearDown() override { store.delete_secret(entry); }
};

TEST_F(SecretServiceStoreTest, WritesReadsReplacesAndDeletesOneItemPerEntry) {
  EXPECT_EQ(store.read_secret(entry).error(), CredentialError::missing);
  ASSERT_TRUE(store.write_secret(entry, "first"));
  EXPECT_EQ(store.read_secret(entry).value(), "first");
  ASSERT_TRUE(store.write_secret(entry, "second"));
  EXPECT_EQ(store.read_secret(entry).value(), "second");

  const auto items = items_of_service(service);
  // Two writes leave a single item, so write_secret replaces the entry rather than adding one.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, entry.target_name);
  EXPECT_EQ(items[0].attributes.at("service"), service);
  EXPECT_EQ(items[0].attributes.at("username"), "kivostall.wallet.v1");
  EXPECT_EQ(items[0].attributes.at("target"), "kivostall.wallet.v1." + service);

  ASSERT_TRUE(store.delete_secret(entry));
  EXPECT_EQ(store.read_secret(entry).error(), CredentialError::missing);
  // Deleting a second time reports missing.
  EXPECT_EQ(store.delete_secret(entry).error(), CredentialError::missing);
  EXPECT_TRUE(items_of_service(service).empty());
}

TEST_F(SecretServiceStoreTest, EntriesOfOneServiceAreKeptApartByUserName) {
  // Same service but a different username, so the two items coexist and deleting one leaves the
  // other.
  const CredentialEntry flag{service, "kivostall.wallet.active.v1",
                             "kivostall.wallet.active.v1." + service};
  ASSERT_TRUE(store.write_secret(entry, "secret"));
  ASSERT_TRUE(store.write_secret(flag, "1"));
  EXPECT_EQ(store.read_secret(entry).value(), "secret");
  EXPECT_EQ(store.read_secret(flag).value(), "1");
  ASSERT_TRUE(store.delete_secret(flag));
  EXPECT_EQ(store.read_secret(entry).value(), "secret");
}

TEST_F(SecretServiceStoreTest, TheSecretComesBackAsTheSameBytes) {
  // Covers surrounding whitespace, multi-byte text, an embedded NUL kept by the explicit length
  // 10, the empty string and 2560 bytes. Each must read back unchanged.
  for (const std::string& secret :
       {std::string(" padded \n"), std::string("caf\xC3\xA9 \xF0\x9F\x90\xB1"),
        std::string("nul\0inside", 10), std::string(), std::string(2560, 'x')}) {
    ASSERT_TRUE(store.write_secret(entry, secret));
    EXPECT_EQ(store.read_secret(entry).value(), secret);
  }
}

}  // namespace
}  // namespace kivo::testing
