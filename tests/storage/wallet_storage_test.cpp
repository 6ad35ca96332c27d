/*
 * Tests WalletStorage against the session's real Secret Service and real files under a temporary
 * data folder. Both are reached through wrappers that can fail one chosen operation. The wallet
 * secret and the connected flag go to the credential store under an entry named from the
 * application identifier. Broadcast keys go to JSON files in a recovery folder created on first
 * use. The tests check each path's key rules, size limits and UTF-8 checks, the message each
 * failure gives, that a failure leaves the earlier value in place, and that every call, even with
 * a refused key, waits for the shared storage lock.
 */
#include "wallet/storage/wallet_storage.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "faulty_credential_store.hpp"
#include "faulty_file_system.hpp"
#include "shell/credentials/secret_service_store.hpp"
#include "shell/files/posix_file_system.hpp"
#include "temporary_folder.hpp"
#include "wallet/storage/storage_command.hpp"

namespace kivo::testing {
namespace {

using shell::CredentialError;

const std::string secret_key = "kivostall.wallet.v1";
const std::string flag_key = "kivostall.wallet.active.v1";
// Forty hex digits in mixed case. The tests vary its length and the 0x prefix to probe key
// validation.
const std::string hex40 = "0123456789abcdef0123456789ABCDEF01234567";
// The one well-formed broadcast key used. Its file is this key plus .json in the recovery folder.
const std::string broadcast_key = "kivostall.broadcast.v1.4663.0x" + hex40;

std::string content_of(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

void write_raw(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << bytes;
}

std::string repeat(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) {
    result += text;
  }
  return result;
}

// Real Secret Service and real files, each reached through a wrapper that can make one operation
// fail. Each test process uses a service name of its own, so suites running at once never share
// an entry.
class WalletStorageTest : public ::testing::Test {
 protected:
  // The pid keeps test processes running at once on separate credential entries.
  std::string identifier = "com.kivostall.desktop.test-" + std::to_string(::getpid());
  TemporaryFolder data;
  std::filesystem::path recovery = data.path() / "recovery";
  std::filesystem::path record = recovery / (broadcast_key + ".json");
  std::mutex storage_lock;
  shell::SecretServiceStore real_credentials;
  shell::PosixFileSystem real_files;
  // The wrappers refer to the real stores declared above them. storage is declared last, so
  // everything it refers to already exists.
  FaultyCredentialStore credentials{real_credentials};
  FaultyFileSystem files{real_files};
  WalletStorage storage{storage_lock, credentials, files, identifier, data.path()};

  shell::CredentialEntry entry_of(const std::string& key) const {
    // The entry WalletStorage is expected to use: the identifier as service, the key as username,
    // and key dot identifier as target.
    return {identifier, key, key + "." + identifier};
  }

  // Deletes both entries through the real store, so neither a failed test nor an injected fault
  // leaves them behind. Recovery files go with the temporary folder.
  void TearDown() override {
    real_credentials.delete_secret(entry_of(secret_key));
    real_credentials.delete_secret(entry_of(flag_key));
  }
};

// Every refusal uses code -32602, so only the message tells the paths apart.
void expect_refusal(const auto& result, std::string_view message) {
  ASSERT_FALSE(result.has_value()) << "expected the refusal \"" << message << "\"";
  EXPECT_EQ(result.error().code, -32602);
  EXPECT_EQ(result.error().message, message);
}

TEST_F(WalletStorageTest, NothingStoredReadsAsNullAndTheReadCreatesTheRecoveryFolder) {
  // Credential keys never touch the recovery folder. A broadcast read creates it even when there
  // is nothing to read.
  EXPECT_EQ(storage.read_stored_value(secret_key).value(), std::nullopt);
  EXPECT_EQ(storage.read_stored_value(flag_key).value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(recovery));
  EXPECT_EQ(storage.read_stored_value(broadcast_key).value(), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(recovery));
}

TEST_F(WalletStorageTest, ASecondWalletIsRefusedUntilTheFirstIsRemoved) {
  ASSERT_TRUE(storage.write_stored_value(secret_key, R"({"kind":"mnemonic","value":"first"})"));
  // With a wallet stored, a second write is refused and the first value is kept.
  expect_refusal(storage.write_stored_value(secret_key, R"({"kind":"privateKey","value":"x"})"),
                 "A wallet already exists.");
  EXPECT_EQ(storage.read_stored_value(secret_key).value(),
            R"({"kind":"mnemonic","value":"first"})");

  ASSERT_TRUE(storage.remove_stored_value(secret_key));
  EXPECT_EQ(storage.read_stored_value(secret_key).value(), std::nullopt);
  ASSERT_TRUE(storage.write_stored_value(secret_key, "second"));
  EXPECT_EQ(storage.read_stored_value(secret_key).value(), "second");
}

TEST_F(WalletStorageTest, TheConnectedFlagIsOverwrittenAndTheSecondWriteWins) {
  ASSERT_TRUE(storage.write_stored_value(flag_key, "1"));
  // The flag, unlike the wallet secret, may be overwritten.
  ASSERT_TRUE(storage.write_stored_value(flag_key, "0"));
  EXPECT_EQ(storage.read_stored_value(flag_key).value(), "0");
}

TEST_F(WalletStorageTest, RemovingWhatDoesNotExistSucceeds) {
  EXPECT_TRUE(storage.remove_stored_value(secret_key));
  EXPECT_TRUE(storage.remove_stored_value(flag_key));
  EXPECT_TRUE(storage.remove_stored_value(broadcast_key));
}

TEST_F(WalletStorageTest, ValuesAreStoredAndReturnedAsTheSameText) {
  // Surrounding spaces, CR LF and a tab show that nothing is trimmed or normalized.
  const std::string value = "  {\"hash\":\"0xab\"}\r\n\t ";
  ASSERT_TRUE(storage.write_stored_value(flag_key, value));
  EXPECT_EQ(storage.read_stored_value(flag_key).value(), value);

  ASSERT_TRUE(storage.write_stored_value(broadcast_key, value));
  EXPECT_EQ(storage.read_stored_value(broadcast_key).value(), value);
  EXPECT_EQ(content_of(record), value);  // no byte-order mark, no line end added
  EXPECT_EQ(names_in(recovery), std::set<std::string>{broadcast_key + ".json"});

  ASSERT_TRUE(storage.write_stored_value(broadcast_key, "{}"));
  EXPECT_EQ(content_of(record), "{}");
  ASSERT_TRUE(storage.remove_stored_value(broadcast_key));
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(storage.read_stored_value(broadcast_key).value(), std::nullopt);
}

TEST_F(WalletStorageTest, TheApplicationIdentifierNamesTheEntry) {
  // Shares the lock and stores but uses the production identifier. TearDown does not clean that
  // entry, so the test removes it itself.
  WalletStorage production{storage_lock, credentials, files, "com.kivostall.desktop", data.path()};
  const shell::CredentialEntry expected{"com.kivostall.desktop", flag_key,
                                        "kivostall.wallet.active.v1.com.kivostall.desktop"};
  ASSERT_TRUE(production.write_stored_value(flag_key, "1"));
  EXPECT_EQ(real_credentials.read_secret(expected).value(), "1");
  ASSERT_TRUE(production.remove_stored_value(flag_key));
  EXPECT_EQ(real_credentials.read_secret(expected).error(), CredentialError::missing);
}

TEST_F(WalletStorageTest, TheCredentialSecretIsLimitedTo1280Utf16CodeUnits) {
  const std::string cat = "\xF0\x9F\x90\xB1";  // one code point, two UTF-16 code units
  struct Case {
    std::string value;
    bool fits;
  };
  // The limit counts UTF-16 units. 1280 two-byte characters fit at 2560 bytes, 640 four-byte
  // characters fill 1280 units, and 639 of them plus ab also make 1280. One unit more is refused.
  const Case cases[] = {
      {std::string(1280, 'a'), true},   {std::string(1281, 'a'), false},
      {repeat("\xC3\xA9", 1280), true}, {repeat("\xC3\xA9", 1281), false},
      {repeat(cat, 640), true},         {repeat(cat, 639) + "ab", true},
      {repeat(cat, 640) + "a", false},  {repeat(cat, 639) + "abc", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value.size());
    // Resets to a known value so each refused write can be shown to leave it untouched.
    ASSERT_TRUE(storage.write_stored_value(flag_key, "earlier"));
    const auto written = storage.write_stored_value(flag_key, test.value);
    if (test.fits) {
      EXPECT_TRUE(written);
      EXPECT_EQ(storage.read_stored_value(flag_key).value(), test.value);
    } else {
      // A secret that is too long gets the same message as a failed save.
      expect_refusal(written, "Wallet could not be saved in the system credential store.");
      EXPECT_EQ(storage.read_stored_value(flag_key).value(), "earlier");
    }
  }
}

TEST_F(WalletStorageTest, EachPathRefusesTheKeysItDoesNotKnowWithItsOwnMessage) {
  // Keys starting with kivostall.broadcast. get the recovery message, and any other unknown key
  // gets the general one. The cases vary the number after v1, the hex length, an uppercase X, a
  // .json suffix, a leading path and a missing trailing dot.
  const std::pair<std::string, std::string_view> cases[] = {
      {"kivostall.broadcast.v1.1.0x" + hex40, "Invalid recovery key."},
      {"kivostall.broadcast.v1.46630.0x" + hex40, "Invalid recovery key."},
      {"kivostall.broadcast.v1.4663.0x" + hex40.substr(1), "Invalid recovery key."},
      {"kivostall.broadcast.v1.4663.0x" + hex40 + "0", "Invalid recovery key."},
      {"kivostall.broadcast.v1.4663.0X" + hex40, "Invalid recovery key."},
      {"kivostall.broadcast.v1.4663.0x" + hex40 + ".json", "Invalid recovery key."},
      {"kivostall.broadcast.", "Invalid recovery key."},
      {"kivostall.wallet.v2", "Invalid storage key."},
      {"kivostall.wallet.v1 ", "Invalid storage key."},
      {"Kivostall.wallet.v1", "Invalid storage key."},
      {"kivostall.broadcast", "Invalid storage key."},
      {"../kivostall.broadcast.v1.4663.0x" + hex40, "Invalid storage key."},
      {"", "Invalid storage key."},
  };
  for (const auto& [key, message] : cases) {
    SCOPED_TRACE(key);
    expect_refusal(storage.read_stored_value(key), message);
    expect_refusal(storage.write_stored_value(key, "1"), message);
    expect_refusal(storage.remove_stored_value(key), message);
  }
  // None of the three calls created the folder for any refused key.
  EXPECT_FALSE(std::filesystem::exists(recovery)) << "a refused key must not reach the disk";
}

TEST_F(WalletStorageTest, ARecoveryFileThatIsNotUtf8IsRefusedAndKept) {
  ASSERT_TRUE(storage.write_stored_value(broadcast_key, "{}"));
  // Four byte strings that fail the UTF-8 check, each written straight over the record.
  for (const std::string& bytes :
       {std::string("{\"a\":\"\xFF\"}"), std::string("\xEF\xBB\xBF{\xC0\xAF}"),
        std::string("\xED\xA0\x80"), std::string("trailing \xE2\x82")}) {
    write_raw(record, bytes);
    expect_refusal(storage.read_stored_value(broadcast_key),
                   "Pending transaction recovery could not be read.");
    // A refused read neither deletes nor rewrites the file.
    EXPECT_EQ(content_of(record), bytes);
  }
}

TEST_F(WalletStorageTest, ARecoveryFileThatCannotBeReadIsNotTakenForAMissingOne) {
  std::filesystem::create_directories(record);  // the record's name taken by a folder
  // A folder in the record's place is a read error, not an empty result.
  expect_refusal(storage.read_stored_value(broadcast_key),
                 "Pending transaction recovery could not be read.");
}

// None of these is a record the page could have stored; each is refused without hanging the
// storage lock on a FIFO or reading a device without end.
TEST_F(WalletStorageTest, ARecoveryPathHoldingNoStoredValueIsRefusedAtOnce) {
  ASSERT_TRUE(storage.read_stored_value(broadcast_key));  // creates the folder
  // Each puts something other than a stored value at the record path: a FIFO, a link to a device,
  // and a file one byte over max_storage_value_bytes.
  const std::function<void()> intruders[] = {
      [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); },
      [&] { std::filesystem::create_symlink("/dev/zero", record); },
      [&] { write_raw(record, std::string(max_storage_value_bytes + 1, '1')); },
  };
  for (const auto& intrude : intruders) {
    intrude();
    expect_refusal(storage.read_stored_value(broadcast_key),
                   "Pending transaction recovery could not be read.");
    // Removed so the next intruder can use the same path.
    std::filesystem::remove(record);
  }
  // A file of exactly max_storage_value_bytes is still read, so this limit is inclusive too.
  write_raw(record, std::string(max_storage_value_bytes, '1'));
  EXPECT_EQ(storage.read_stored_value(broadcast_key)->value().size(), max_storage_value_bytes);
}

TEST_F(WalletStorageTest, WithoutARecoveryFolderEveryBroadcastOperationIsRefused) {
  // With no data folder there is no recovery folder to resolve, and every broadcast call reports
  // that.
  WalletStorage unresolved{storage_lock, credentials, files, identifier, std::nullopt};
  expect_refusal(unresolved.read_stored_value(broadcast_key), "Recovery directory unavailable.");
  expect_refusal(unresolved.write_stored_value(broadcast_key, "{}"),
                 "Recovery directory unavailable.");
  expect_refusal(unresolved.remove_stored_value(broadcast_key), "Recovery directory unavailable.");

  // A file at the recovery path blocks the folder. Each call reports the same message and leaves
  // the file as it was.
  write_raw(recovery, "a file where the folder belongs");
  expect_refusal(storage.read_stored_value(broadcast_key), "Recovery directory unavailable.");
  expect_refusal(storage.write_stored_value(broadcast_key, "{}"),
                 "Recovery directory unavailable.");
  expect_refusal(storage.remove_stored_value(broadcast_key), "Recovery directory unavailable.");
  EXPECT_EQ(content_of(recovery), "a file where the folder belongs");
}

struct FileFaultCase {
  const char* name;
  FileFault fault;
  std::string_view message;
};

void PrintTo(const FileFaultCase& test_case, std::ostream* out) {
  *out << test_case.name;
}

class RecoveryFileFaultTest : public WalletStorageTest,
                              public ::testing::WithParamInterface<FileFaultCase> {};

TEST_P(RecoveryFileFaultTest, AFailedStepGivesItsMessageAndKeepsTheEarlierRecord) {
  const std::string earlier = R"({"chainId":4663,"hash":"0x01"})";
  // Stores a record first, then fails one step of the next write of 80000 bytes.
  ASSERT_TRUE(storage.write_stored_value(broadcast_key, earlier));
  files.fail(GetParam().fault);

  expect_refusal(storage.write_stored_value(broadcast_key, std::string(80000, 'n')),
                 GetParam().message);

  EXPECT_EQ(content_of(record), earlier);
  EXPECT_EQ(names_in(recovery), std::set<std::string>{broadcast_key + ".json"});
  // With the fault cleared, the earlier record still reads back through the storage.
  files.fail(FileFault::none);
  EXPECT_EQ(storage.read_stored_value(broadcast_key).value(), earlier);
}

// Each file fault maps to its own message: folder creation, temporary file creation, write or
// flush, and rename.
INSTANTIATE_TEST_SUITE_P(
    Steps, RecoveryFileFaultTest,
    ::testing::Values(
        FileFaultCase{"FolderNotCreated", FileFault::make_folder,
                      "Recovery directory unavailable."},
        FileFaultCase{"FolderNotWritable", FileFault::create_temporary,
                      "Recovery storage unavailable."},
        FileFaultCase{"DiskFull", FileFault::write, "Recovery could not be saved."},
        FileFaultCase{"FlushFailed", FileFault::flush_file, "Recovery could not be saved."},
        FileFaultCase{"RenameFailed", FileFault::replace, "Recovery could not be committed."}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(WalletStorageTest, AFailedRemovalGivesItsMessageAndKeepsTheRecord) {
  ASSERT_TRUE(storage.write_stored_value(broadcast_key, "{}"));
  // Only removal fails, so the record stays.
  files.fail(FileFault::remove);
  expect_refusal(storage.remove_stored_value(broadcast_key), "Recovery could not be removed.");
  EXPECT_EQ(content_of(record), "{}");
}

// Which storage call a credential fault case makes.
enum class Call { get, set, remove };

struct CredentialFaultCase {
  const char* name;
  Call call;
  std::string key;
  // The credential operation made to fail, reporting error.
  CredentialOperation failing;
  CredentialError error;
  std::string_view message;
};

void PrintTo(const CredentialFaultCase& test_case, std::ostream* out) {
  *out << test_case.name;
}

class CredentialFaultTest : public WalletStorageTest,
                            public ::testing::WithParamInterface<CredentialFaultCase> {};

TEST_P(CredentialFaultTest, AFailingStoreGivesTheMessageOfItsPathAndChangesNothing) {
  const CredentialFaultCase& test = GetParam();
  // The secret key is tested with no earlier entry: with one, the write would be refused anyway.
  std::optional<std::string> earlier;
  // Only flag cases store an earlier value. Each case then checks that the value is unchanged or
  // still absent.
  if (test.key == flag_key) {
    earlier = "1";
    ASSERT_TRUE(storage.write_stored_value(flag_key, *earlier));
  }
  credentials.fail(test.failing, test.error);

  switch (test.call) {
    case Call::get:
      expect_refusal(storage.read_stored_value(test.key), test.message);
      break;
    case Call::set:
      expect_refusal(storage.write_stored_value(test.key, "new"), test.message);
      break;
    case Call::remove:
      expect_refusal(storage.remove_stored_value(test.key), test.message);
      break;
  }

  // Read through the real store, past the injected fault, to see what was really saved.
  const auto stored = real_credentials.read_secret(entry_of(test.key));
  if (earlier) {
    EXPECT_EQ(stored.value(), *earlier);
  } else {
    EXPECT_EQ(stored.error(), CredentialError::missing);
  }
}

constexpr std::string_view unavailable = "The system credential store is unavailable.";
constexpr std::string_view not_saved = "Wallet could not be saved in the system credential store.";

// The same error gives different messages by path. A locked store asks for an unlock on get, gives
// a plain read failure in the wallet write's existence test, and gives a save failure on a flag
// write. Unavailable reads the same on every path.
INSTANTIATE_TEST_SUITE_P(
    Paths, CredentialFaultTest,
    ::testing::Values(
        CredentialFaultCase{"GetStoreUnavailable", Call::get, flag_key, CredentialOperation::read,
                            CredentialError::unavailable, unavailable},
        CredentialFaultCase{
            "GetStoreLocked", Call::get, flag_key, CredentialOperation::read,
            CredentialError::locked,
            "Wallet storage could not be read. Unlock your system credential store."},
        CredentialFaultCase{
            "GetSecretReadFailed", Call::get, secret_key, CredentialOperation::read,
            CredentialError::failed,
            "Wallet storage could not be read. Unlock your system credential store."},
        CredentialFaultCase{"SetSecretStoreUnavailable", Call::set, secret_key,
                            CredentialOperation::read, CredentialError::unavailable, unavailable},
        CredentialFaultCase{"SetSecretExistenceTestLocked", Call::set, secret_key,
                            CredentialOperation::read, CredentialError::locked,
                            "Wallet storage could not be read."},
        CredentialFaultCase{"SetSecretWriteFailed", Call::set, secret_key,
                            CredentialOperation::write, CredentialError::failed, not_saved},
        CredentialFaultCase{"SetFlagStoreLocked", Call::set, flag_key, CredentialOperation::write,
                            CredentialError::locked, not_saved},
        CredentialFaultCase{"SetFlagStoreUnavailable", Call::set, flag_key,
                            CredentialOperation::write, CredentialError::unavailable, unavailable},
        CredentialFaultCase{"DeleteStoreLocked", Call::remove, flag_key,
                            CredentialOperation::remove, CredentialError::locked,
                            "Wallet storage could not be removed."},
        CredentialFaultCase{"DeleteStoreUnavailable", Call::remove, flag_key,
                            CredentialOperation::remove, CredentialError::unavailable,
                            unavailable}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(WalletStorageTest, AStoredSecretThatIsNotUtf8IsAReadFailureNotAMissingEntry) {
  const std::string bytes = "\xFF\xFE{}";
  // The bytes go into the store directly, bypassing WalletStorage.
  ASSERT_TRUE(real_credentials.write_secret(entry_of(secret_key), bytes));
  // Bytes that fail the UTF-8 check make both the read and the wallet write's existence test
  // report a read failure, not a missing entry, so the write cannot replace them.
  expect_refusal(storage.read_stored_value(secret_key),
                 "Wallet storage could not be read. Unlock your system credential store.");
  expect_refusal(storage.write_stored_value(secret_key, "new"),
                 "Wallet storage could not be read.");
  EXPECT_EQ(real_credentials.read_secret(entry_of(secret_key)).value(), bytes);
}

TEST_F(WalletStorageTest, EvenARefusedKeyWaitsForTheStorageLock) {
  // The test thread holds the lock, so a caller that waits for it cannot finish yet.
  std::unique_lock held(storage_lock);
  std::atomic<bool> finished = false;
  std::optional<WalletResult<std::optional<std::string>>> result;
  std::thread caller([&] {
    result = storage.read_stored_value("kivostall.wallet.v2");
    finished = true;
  });
  // 100 ms gives a caller that skipped the lock time to finish, so finished still being false
  // shows it waited.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(finished) << "the key was tested without the storage lock";
  held.unlock();
  // result is read only after join, which orders the thread's write before the checks.
  caller.join();
  ASSERT_TRUE(result);
  expect_refusal(*result, "Invalid storage key.");
}

}  // namespace
}  // namespace kivo::testing
