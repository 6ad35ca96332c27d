/*
 * Lists each of the program's own commands once, in a table built on the first call and kept for
 * the life of the process. Each entry pairs a name with its body and the shared states and named
 * arguments that body is given. dispatch_invocation searches the table by name, and each name
 * appears here once. largest_command_arguments derives, from the two biggest legitimate argument
 * texts, the byte limit the shell applies before reading any arguments.
 */
#include "main/command_table.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "metrics/desktop_metrics.hpp"
#include "runtime_manifest/wallet_contracts.hpp"
#include "updates/banner_commands.hpp"
#include "updates/update_install.hpp"
#include "wallet/popover_commands.hpp"
#include "wallet/request_admission.hpp"
#include "wallet/storage/storage_command.hpp"
#include "wallet/storage_commands.hpp"
#include "wallet/wallet_replies.hpp"
#include "wallet/wallet_request.hpp"

namespace kivo {

std::span<const CommandEntry> command_table() {
  using namespace argument_kinds;
  using wallet::Broker;
  // This function-local static is built once, thread-safely, on the first call, so the returned
  // span points into storage that lives until exit. Only wallet_request is built in two stages and
  // wrapped to refuse an oversized request.
  static const std::vector<CommandEntry> table = {
      refusing_too_large<wallet::refuse_too_large_wallet_request>(
          staged_command<wallet::start_wallet_request, wallet::finish_wallet_request>(
              "wallet_request", state<Broker>("broker"), argument<String>("method"),
              argument<AnyJson>("params"))),
      ui_command<desktop_metrics>("desktop_metrics", state<Metrics>("metrics"),
                                  argument<SampleArgument>("sample")),
      ui_command<wallet::wallet_ready>("wallet_ready", state<Broker>("broker"),
                                       argument<PageChannel>("channel")),
      ui_command<wallet::resolve_wallet_request>(
          "wallet_result", state<Broker>("broker"), argument<U64>("id"), argument<U64>("epoch"),
          argument<OptionalAnyJson>("result"), argument<OptionalWalletError>("failure")),
      ui_command<wallet::wallet_finished>("wallet_finished", state<Broker>("broker"),
                                          argument<U64>("id")),
      ui_command<wallet::wallet_cancel>("wallet_cancel", state<Broker>("broker")),
      task_command<wallet::wallet_context>("wallet_context", state<Broker>("broker")),
      ui_command<wallet::wallet_session>("wallet_session", state<Broker>("broker"),
                                         argument<OptionalString>("address"),
                                         argument<Boolean>("connected")),
      ui_command<wallet::wallet_visible>("wallet_visible", argument<Boolean>("visible")),
      ui_command<wallet::wallet_protection>("wallet_protection", argument<Boolean>("protected")),
      task_command<wallet::wallet_visit>("wallet_visit", argument<String>("section")),
      task_command<runtime_manifest::fetch_contract_approvals>(
          "wallet_contracts", state<runtime_manifest::RuntimeManifests>("state")),
      task_command<wallet::storage_get>("storage_get", argument<String>("key")),
      task_command<wallet::storage_set>("storage_set", argument<String>("key"),
                                        argument<String>("value")),
      task_command<wallet::storage_delete>("storage_delete", argument<String>("key")),
      ui_command<updates::update_ready>("update_ready", state<updates::Updates>("updates"),
                                        argument<PageChannel>("channel")),
      ui_command<updates::update_dismiss>("update_dismiss", state<updates::Updates>("updates")),
      task_command<updates::update_install>("update_install"),
  };
  return table;
}

// Each case adds a fixed JSON frame, measured as a literal, to its variable part at its limit.
// Example: the personal_sign frame is 36 bytes, so that case is 36 + large_params_limit.
std::size_t largest_command_arguments() {
  using namespace std::string_view_literals;
  // A large personal_sign as the market page's bridge writes it, its parameters at their limit.
  const std::size_t personal_sign =
      R"({"method":"personal_sign","params":})"sv.size() + wallet::large_params_limit;
  // A storage_set value at its limit with every byte written as a six-byte escape, under the
  // longest key the allow-list takes (a broadcast key ends in an address).
  const std::size_t longest_storage_key = "kivostall.broadcast.v1.4663.0x"sv.size() + 40;
  const std::size_t storage_set =
      R"({"key":"","value":""})"sv.size() + longest_storage_key + 6 * max_storage_value_bytes;
  // The larger case becomes the shell's limit; a text even one byte longer is refused unread.
  return std::max(personal_sign, storage_set);
}

}  // namespace kivo
