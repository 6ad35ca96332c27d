// The update task: 30 s after it starts and then 21,600 s after the end of each cycle, it asks the
// update service for a newer version, records an acceptable offer, and makes sure the banner
// exists under the market page.
#pragma once

#include <chrono>

#include "shell/app.hpp"
#include "shell/runtime/task.hpp"

namespace kivo::updates {

inline constexpr std::chrono::seconds first_check_delay{30};
inline constexpr std::chrono::seconds pause_between_checks{21'600};
inline constexpr std::chrono::seconds check_time_limit{20};
inline constexpr std::chrono::seconds download_time_limit{300};

// Never returns. Started once, detached, by the set-up hook; it first tidies the install tree.
// Nothing of a failed cycle is reported: the next cycle tries again.
shell::Task<> check_for_update(shell::App& app);

// One cycle: check, offer rule, record, banner.
shell::Task<> run_update_check_cycle(shell::App& app);

}  // namespace kivo::updates
