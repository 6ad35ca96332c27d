#include "main/command_table.hpp"

#include <vector>

#include "metrics/desktop_metrics.hpp"

namespace kivo {

std::span<const CommandEntry> command_table() {
  static const std::vector<CommandEntry> table = {
      ui_command<desktop_metrics>("desktop_metrics", state<Metrics>("metrics"),
                                  argument<SampleArgument>("sample")),
  };
  return table;
}

}  // namespace kivo
