// The allow-lists run on every navigation and wallet request; each must stay far below a
// microsecond and must not allocate. The "allocs" counter shows heap allocations per call.
#include <string>

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"
#include "kivo/build_settings.hpp"
#include "policy/allow_lists.hpp"

namespace {

// Publishes the allocations counted since `before` as an average per iteration, since
// kAvgIterations divides by the iteration count: 0 means the checked call never reached operator
// new, and 3 allocations over 1000 iterations would show as 0.003. The counter is process-wide, so
// anything else that allocates in that span counts too.
void count_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations_so_far() - before),
                                                benchmark::Counter::kAvgIterations);
}

void market_url(benchmark::State& state) {
  // Parsed once outside the timed loop, so building and parsing the URL cost neither time nor
  // counted allocations; `*url` assumes the parse succeeded.
  const auto url = kivo::parse_url("https://" + std::string(kivo::build_settings::market_host) +
                                   "/market/card/set-1/1234567890?tab=offers");
  // Read only after all setup, so that the strings built above stay out of the count.
  const std::size_t before = allocations_so_far();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::is_allowed_market_url(*url));
  }
  count_allocations(state, before);
}
BENCHMARK(market_url);

void wallet_address(benchmark::State& state) {
  const std::string address = "0x52908400098527886E0F7030069857D2E4169EE7";
  const std::size_t before = allocations_so_far();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::is_wallet_address(address));
  }
  count_allocations(state, before);
}
BENCHMARK(wallet_address);

void storage_key(benchmark::State& state) {
  // A storage key that ends in the same address as the wallet benchmark.
  const std::string key = "kivostall.broadcast.v1.4663.0x52908400098527886E0F7030069857D2E4169EE7";
  const std::size_t before = allocations_so_far();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::is_allowed_storage_key(key));
  }
  count_allocations(state, before);
}
BENCHMARK(storage_key);

// A personal_sign message of 32 bytes.
void hex_data(benchmark::State& state) {
  // The JSON string is built once; each call receives only a pointer to it.
  const nlohmann::json value =
      "0x4c6f6720696e20746f206b69766f2e7374616c6c2061742031373030303030303030";
  const std::size_t before = allocations_so_far();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kivo::is_hex_data(&value));
  }
  count_allocations(state, before);
}
BENCHMARK(hex_data);

}  // namespace
