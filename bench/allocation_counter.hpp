// Counts heap allocations of the whole process by replacing the global operator new.
#pragma once

#include <cstddef>

std::size_t allocations_so_far();
