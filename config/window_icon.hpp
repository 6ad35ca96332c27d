// The window icon, compiled in as raw pixels so that no file is read for it at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kivo::config {

struct WindowIcon {
  std::size_t width;
  std::size_t height;
  std::span<const std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom, not premultiplied
};

WindowIcon default_window_icon();

}  // namespace kivo::config
