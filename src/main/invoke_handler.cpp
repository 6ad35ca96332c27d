#include "main/invoke_handler.hpp"

#include <algorithm>

#include "main/command_table.hpp"

namespace kivo {

// Whole names, byte for byte: no trimming, prefix or case folding.
bool dispatch_invocation(std::span<const CommandEntry> table, shell::Invocation&& invocation) {
  auto entry = std::ranges::find(table, std::string_view(invocation.command), &CommandEntry::name);
  if (entry == table.end())
    return false;
  entry->run(std::move(invocation));
  return true;
}

bool invoke_handler(shell::Invocation&& invocation) {
  return dispatch_invocation(command_table(), std::move(invocation));
}

}  // namespace kivo
