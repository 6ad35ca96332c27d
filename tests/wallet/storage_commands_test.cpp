// The storage commands as the wallet page invokes them, over the session's real Secret Service and
// real files.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/invoke_handler.hpp"
#include "shell/credentials/secret_service_store.hpp"
#include "shell/files/posix_file_system.hpp"
#include "shell/testing/test_app.hpp"
#include "wallet/broker.hpp"
#include "wallet/storage_commands.hpp"

namespace kivo::wallet {
namespace {

using Json = nlohmann::json;
using shell::testing::AnswerProbe;
using shell::testing::TestApp;

// A broadcast-form key whose tail is 40 'a' characters, which the storage commands accept.
const std::string broadcast_key = "kivostall.broadcast.v1.4663.0x" + std::string(40, 'a');

// The coded refusal the commands themselves return, as opposed to the shell's plain-string
// argument refusal.
Json refusal(std::string_view message) {
  return {{"code", -32602}, {"message", message}};
}

// The fixture runs the program's real invoke handler over a StorageService backed by the Secret
// Service and POSIX files. It opens a wallet page at the local wallet URL and a market page that
// acts as another caller.
class StorageCommands : public ::testing::Test {
 protected:
  StorageCommands() : app(spec()) {
    wallet = app.open_page("wallet", "kivo://localhost/wallet.html");
    market = app.open_page("market", "https://127.0.0.10/market");
  }

  // Removes the data folder after each test so the next one starts with no files.
  ~StorageCommands() override { std::filesystem::remove_all(data_folder); }

  shell::AppSpec spec() {
    shell::AppSpec spec;
    // The broker's storage lock is handed to the storage service. The broker is declared before
    // app, so it exists when app's initializer calls this.
    spec.states.add(broker);
    // Tests of one run share the session's keyring: each process keeps to a service of its own.
    spec.states.add(std::make_shared<StorageService>(
        broker->storage_lock, std::make_unique<shell::SecretServiceStore>(),
        std::make_unique<shell::PosixFileSystem>(),
        "com.kivostall.desktop.command-test-" + std::to_string(getpid()), data_folder));
    spec.invoke_handler = invoke_handler;
    return spec;
  }

  AnswerProbe call(shell::testing::TestWebView& view, std::string command, Json arguments) {
    return app.call(view, std::move(command), std::move(arguments));
  }

  // The folder name includes the process id, like the keyring service name, so concurrent test
  // processes do not share files.
  std::filesystem::path data_folder = std::filesystem::temp_directory_path() /
                                      ("kivo-storage-commands-" + std::to_string(getpid()));
  std::shared_ptr<Broker> broker = std::make_shared<Broker>();
  TestApp app;
  std::shared_ptr<shell::testing::TestWebView> wallet;
  std::shared_ptr<shell::testing::TestWebView> market;
};

// Each key goes absent, set, read, deleted, absent. The value with its leading space and trailing
// newline comes back unchanged, and the recovery folder exists afterwards.
TEST_F(StorageCommands, WalletPageStoresReadsAndRemovesBothKindsOfKeys) {
  for (const std::string& key : {std::string("kivostall.wallet.active.v1"), broadcast_key}) {
    EXPECT_EQ(call(*wallet, "storage_get", {{"key", key}}).value(), nullptr) << key;
    EXPECT_EQ(call(*wallet, "storage_set", {{"key", key}, {"value", " 1\n"}}).value(), nullptr);
    EXPECT_EQ(call(*wallet, "storage_get", {{"key", key}}).value(), " 1\n");
    EXPECT_EQ(call(*wallet, "storage_delete", {{"key", key}}).value(), nullptr);
    EXPECT_EQ(call(*wallet, "storage_get", {{"key", key}}).value(), nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_directory(data_folder / "recovery"));
}

// The caller check runs first: the market page gets the caller refusal even for an 80001-character
// value. The wallet page gets the size refusal, and a key without an accepted prefix is refused as
// invalid.
TEST_F(StorageCommands, OtherCallersAreRefusedBeforeTheSizeTest) {
  const Json too_large = {{"key", broadcast_key}, {"value", std::string(80'001, 'x')}};
  EXPECT_EQ(call(*market, "storage_set", too_large).error(),
            refusal("Only the local wallet may use this command."));
  EXPECT_EQ(call(*market, "storage_get", {{"key", broadcast_key}}).error(),
            refusal("Only the local wallet may use this command."));
  EXPECT_EQ(call(*wallet, "storage_set", too_large).error(), refusal("Storage value too large."));
  EXPECT_EQ(call(*wallet, "storage_set", {{"key", "kivostall.other"}, {"value", "1"}}).error(),
            refusal("Invalid storage key."));
}

// A set without a value rejects with the shell's plain string, and a later read finds nothing
// stored.
TEST_F(StorageCommands, UndecodableArgumentsAreRefusedFromTheTaskAndStoreNothing) {
  const AnswerProbe refused = call(*wallet, "storage_set", {{"key", broadcast_key}});
  ASSERT_TRUE(refused.rejected());
  EXPECT_TRUE(refused.error().is_string());
  EXPECT_EQ(call(*wallet, "storage_get", {{"key", broadcast_key}}).value(), nullptr);
}

// Both reads are queued before the app runs, and each resolves with null because the key was never
// set.
TEST_F(StorageCommands, ConcurrentReadsAreEachAnsweredOnce) {
  AnswerProbe first = app.invoke(*wallet, "storage_get", {{"key", broadcast_key}});
  AnswerProbe second = app.invoke(*wallet, "storage_get", {{"key", broadcast_key}});
  app.run_until_idle();
  EXPECT_EQ(first.value(), nullptr);
  EXPECT_EQ(second.value(), nullptr);
}

}  // namespace
}  // namespace kivo::wallet
