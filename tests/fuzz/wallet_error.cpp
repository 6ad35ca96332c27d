// The failure record a wallet page hands back: what decodes writes to the answer's value, which
// decodes again to the same record.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "command/wallet_error.hpp"
#include "fuzz_check.hpp"
#include "json/json.hpp"

using kivo::fuzz::check;
namespace json = kivo::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::parse(kivo::fuzz::text_of(data, size));
  if (!value)
    return 0;
  auto record = kivo::deserialize_wallet_error(&*value);
  if (!record) {
    check(!record.error().empty(), "a refusal has a reason");
    return 0;
  }
  check(record->has_value() != value->is_null(), "only null decodes to no record");
  if (!record->has_value())
    return 0;
  const kivo::WalletError original = **record;
  const auto answer = json::parse(json::write(kivo::WalletError(original).to_value()));
  check(answer.has_value(), "the answer's value is JSON");
  auto again = kivo::deserialize_wallet_error(&*answer);
  check(again && again->has_value() && (*again)->code == original.code &&
            (*again)->message == original.message,
        "the answer's value decodes to the same record");
  return 0;
}
