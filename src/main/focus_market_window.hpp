// The single-instance guard's callback: a second start brings the window "market" to the front.
#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace kivo {

// The second start's arguments and working folder have no effect.
void focus_market_window(shell::App& app, const std::vector<std::string>& arguments,
                         const std::string& folder);

}  // namespace kivo
