/*
 * Holds the fixed table of the methods the market page may send, looked up by exact linear search.
 * It also maps the five locally handled names to their handling and sets the reply time limit per
 * method.
 */
#include "wallet/wallet_methods.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace kivo::wallet {
namespace {

// The declared size must equal the number of names; more initialisers than the size fail to
// compile.
constexpr std::array<std::string_view, 31> wallet_methods = {
    "eth_call",
    "eth_chainId",
    "net_version",
    "kivo_haptic",
    "eth_getCode",
    "eth_getLogs",
    "eth_accounts",
    "eth_gasPrice",
    "personal_sign",
    "kivo_navigate",
    "eth_getBalance",
    "eth_feeHistory",
    "kivo_openWallet",
    "kivo_disconnect",
    "eth_blockNumber",
    "eth_estimateGas",
    "eth_signTypedData",
    "eth_getBlockByHash",
    "eth_requestAccounts",
    "eth_sendTransaction",
    "eth_signTypedData_v4",
    "eth_getBlockByNumber",
    "kivo_transactionSaved",
    "wallet_addEthereumChain",
    "kivo_transactionJournal",
    "kivo_recoverTransaction",
    "eth_getTransactionCount",
    "eth_getTransactionByHash",
    "eth_maxPriorityFeePerGas",
    "eth_getTransactionReceipt",
    "wallet_switchEthereumChain",
};

}  // namespace

bool is_wallet_method(std::string_view method) {
  return std::ranges::find(wallet_methods, method) != wallet_methods.end();
}

// Any name not listed, including one outside the table, yields forward, so membership must be
// checked with is_wallet_method first.
MethodHandling handling_of(std::string_view method) {
  if (method == "eth_chainId")
    return MethodHandling::answer_chain_id;
  if (method == "net_version")
    return MethodHandling::answer_net_version;
  if (method == "kivo_haptic")
    return MethodHandling::answer_null;
  if (method == "kivo_navigate")
    return MethodHandling::cancel_all_and_null;
  if (method == "kivo_disconnect")
    return MethodHandling::cancel_all_and_forward;
  return MethodHandling::forward;
}

shell::Duration reply_time_limit(std::string_view method) {
  using std::chrono::seconds;
  // 1,800 seconds is thirty minutes, against three minutes for every other method.
  if (method == "eth_requestAccounts" || method == "kivo_openWallet")
    return seconds(1'800);
  return seconds(180);
}

}  // namespace kivo::wallet
