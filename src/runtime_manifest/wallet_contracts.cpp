#include "runtime_manifest/wallet_contracts.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "runtime_manifest/approvals_error.hpp"
#include "runtime_manifest/compiled_trust.hpp"
#include "runtime_manifest/contract_approvals.hpp"
#include "runtime_manifest/manifest_cache.hpp"
#include "runtime_manifest/manifest_download.hpp"
#include "runtime_manifest/revision_floor.hpp"
#include "runtime_manifest/verify_runtime_envelope.hpp"
#include "shell/runtime/runtime.hpp"
#include "wallet/callers.hpp"

namespace kivo::runtime_manifest {
namespace {

using namespace std::chrono_literals;

// At most one network fetch is started in this time, whatever became of the one before.
constexpr shell::Duration fetch_interval = 60s;

// The caller's address is read on the UI thread.
shell::Task<WalletResult<void>> check_local_wallet_caller(const CommandCaller& caller) {
  shell::App& app = caller.app;
  const std::shared_ptr<shell::WebView> view = caller.web_view;
  co_return co_await app.runtime().on_ui(
      [&] { return wallet::require_local_wallet_caller(*view, app.local_origin()); });
}

bool fetch_is_due(const ManifestState& state, shell::MonotonicTime now) {
  return !state.last_fetch_attempt || now - *state.last_fetch_attempt >= fetch_interval;
}

// The rollback rule: a higher revision, and none below the floor, is adopted after it is written;
// the same payload again is taken without a write; anything else is dropped.
enum class Adoption { write_then_adopt, adopt, drop };

Adoption adoption_of(const ManifestState& state, const VerifiedManifest& fetched) {
  const std::optional<VerifiedManifest>& current = state.current_manifest;
  if (!current || fetched.manifest.revision > current->manifest.revision)
    return fetched.manifest.revision < state.revision_floor ? Adoption::drop
                                                            : Adoption::write_then_adopt;
  if (fetched.manifest.revision == current->manifest.revision &&
      fetched.envelope.payload == current->envelope.payload)
    return Adoption::adopt;
  return Adoption::drop;
}

bool raise_revision_floor(shell::FileSystem& files, ManifestState& state,
                          const std::filesystem::path& data_folder, std::uint64_t revision) {
  if (revision <= state.revision_floor)
    return true;
  if (!store_revision_floor(files, data_folder / revision_floor_file_name, revision))
    return false;
  state.revision_floor = revision;
  return true;
}

// The floor is raised before the cache file is replaced, so that a run ended between the two finds
// the older cache, which still loads, beside a floor that refuses anything below the newer one.
bool record_adoption(shell::FileSystem& files, ManifestState& state,
                     const std::filesystem::path& data_folder, const VerifiedManifest& adopted) {
  return raise_revision_floor(files, state, data_folder, adopted.manifest.revision) &&
         store_cached_manifest(files, data_folder / cache_file_name, adopted.envelope);
}

// A fetch that fails in any way leaves the state as it was, apart from the time of the attempt
// and a floor already raised.
shell::Task<> refresh(shell::Runtime& runtime, RuntimeManifests& manifests, ManifestState& state,
                      const Trust& trust, const std::filesystem::path& data_folder,
                      std::uint64_t now) {
  state.last_fetch_attempt = runtime.clock().now();
  const shell::HttpClient& client = manifests.manifest_client();
  auto body = co_await runtime.run_blocking([&] { return download_envelope(client, trust.url); });
  if (!body)
    co_return;
  auto fetched = verify_runtime_envelope(*body, trust, now);
  if (!fetched || !collect_runtimes(*fetched, now))
    co_return;
  switch (adoption_of(state, *fetched)) {
    case Adoption::write_then_adopt:
      if (record_adoption(manifests.files(), state, data_folder, *fetched))
        state.current_manifest = std::move(*fetched);
      break;
    case Adoption::adopt:
      state.current_manifest = std::move(*fetched);
      break;
    case Adoption::drop:
      break;
  }
}

}  // namespace

shell::Task<WalletResult<shell::JsonText>> fetch_contract_approvals(const CommandCaller& caller,
                                                                    RuntimeManifests& manifests) {
  if (auto allowed = co_await check_local_wallet_caller(caller); !allowed)
    co_return std::unexpected(std::move(allowed.error()));
  shell::Runtime& runtime = caller.app.runtime();
  const std::filesystem::path& data_folder = caller.app.data_folder();
  if (data_folder.empty())
    co_return std::unexpected(approvals_error());

  WalletResult<ContractApprovals> approvals = std::unexpected(approvals_error());
  {
    auto state = co_await manifests.lock();
    const Trust trust = compiled_trust();
    // One wall-clock reading serves the cache, the fetch and the first window test. A clock set
    // before 1970 reads as a time past every manifest's expiry, which refuses like any other.
    const std::uint64_t now = runtime.clock().unix_now();

    if (!state->disk_checked) {
      auto cached =
          load_cached_manifest(manifests.files(), data_folder / cache_file_name, trust, now);
      // A good file that the clock is behind stays, and is read again by the next call.
      if (!cached && cached.error() == CacheRefusal::issued_ahead)
        co_return std::unexpected(approvals_error());
      // A cache file that does not verify is set aside for this run, as if there were none: the
      // fetch below may replace it, though never with a revision below the floor. Failing here
      // instead would leave approvals unavailable until someone removes the file by hand.
      state->revision_floor =
          read_revision_floor(manifests.files(), data_folder / revision_floor_file_name);
      if (cached && *cached) {
        // A cache written before there was a floor file gives the floor its first value; should
        // that write fail, the cache in memory holds the revision for this run all the same.
        raise_revision_floor(manifests.files(), *state, data_folder, (*cached)->manifest.revision);
        state->current_manifest = std::move(**cached);
      }
      state->disk_checked = true;
    }
    if (fetch_is_due(*state, runtime.clock().now()))
      co_await refresh(runtime, manifests, *state, trust, data_folder, now);

    if (!state->current_manifest || !collect_runtimes(*state->current_manifest, now))
      co_return std::unexpected(approvals_error());
    // The fetch may have taken seconds: the answer must still be inside the window.
    approvals = collect_runtimes(*state->current_manifest, runtime.clock().unix_now());
  }
  if (!approvals)
    co_return std::unexpected(std::move(approvals.error()));
  co_return shell::JsonText{write_contract_approvals(*approvals)};
}

}  // namespace kivo::runtime_manifest
