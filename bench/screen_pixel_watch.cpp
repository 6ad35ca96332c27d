// Tells when one pixel of the X screen first shows a colour: the moment a window's drawing has
// really reached the display, which a page's own timers cannot see. Reads requests from stdin,
// one a line, and answers each with "watching" at once, then with its outcome or "timeout":
//   X Y RRGGBB TIMEOUT_MS [absent]   until the pixel shows the colour (with "absent": any other
//                                     colour); answers "seen MS", the wall clock in milliseconds
//                                     since the epoch, fractional
//   guard GX GY GRRGGBB X Y RRGGBB TIMEOUT_MS
//                                     the same for X Y, and meanwhile whether the guard pixel left
//                                     its colour first: answers "seen MS EARLY_MS", EARLY_MS being
//                                     how long the guard pixel had changed while X Y did not show
//                                     its colour yet (0 when never)
// The first line it writes is "ready".
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

double wall_clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

unsigned long pixel_at(Display* display, Window root, int x, int y) {
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr)
    return ~0UL;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffffUL;
  XDestroyImage(image);
  return pixel;
}

struct Request {
  int x = 0, y = 0;
  unsigned long wanted = 0;
  bool absent = false;
  double timeout_ms = 0;
  bool guarded = false;
  int guard_x = 0, guard_y = 0;
  unsigned long guard_colour = 0;
};

bool parse(const std::string& line, Request& request) {
  std::istringstream words(line);
  std::string first;
  if (!(words >> first))
    return false;
  std::string colour;
  if (first == "guard") {
    std::string guard_colour;
    request.guarded = true;
    if (!(words >> request.guard_x >> request.guard_y >> guard_colour))
      return false;
    request.guard_colour = std::stoul(guard_colour, nullptr, 16);
    if (!(words >> request.x))
      return false;
  } else {
    request.x = std::stoi(first);
  }
  if (!(words >> request.y >> colour >> request.timeout_ms))
    return false;
  request.wanted = std::stoul(colour, nullptr, 16);
  std::string mode;
  if (words >> mode) {
    if (mode != "absent" || request.guarded)
      return false;
    request.absent = true;
  }
  return true;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::cerr << "no X display\n";
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    Request request;
    bool parsed = false;
    try {
      parsed = parse(line, request);
    } catch (const std::exception&) {
      parsed = false;
    }
    if (!parsed) {
      std::cout << "bad request" << std::endl;
      continue;
    }
    std::cout << "watching" << std::endl;
    const double deadline = wall_clock_ms() + request.timeout_ms;
    bool seen = false;
    std::optional<double> guard_left;
    double now = wall_clock_ms();
    for (; now < deadline; now = wall_clock_ms()) {
      // The guard first: a frame that shows the watched pixel's colour shows the guard's change
      // too, so only a frame without it can put the guard's change before the watched colour.
      const bool guard_changed =
          request.guarded &&
          pixel_at(display, root, request.guard_x, request.guard_y) != request.guard_colour;
      if ((pixel_at(display, root, request.x, request.y) == request.wanted) != request.absent) {
        seen = true;
        break;
      }
      if (guard_changed && !guard_left)
        guard_left = now;
      // Often enough for a frame's time, seldom enough to leave the X server to the program.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (seen) {
      char figure[64];
      if (request.guarded)
        std::snprintf(figure, sizeof figure, "%.3f %.3f", now,
                      guard_left ? now - *guard_left : 0.0);
      else
        std::snprintf(figure, sizeof figure, "%.3f", now);
      std::cout << "seen " << figure << std::endl;
    } else {
      std::cout << "timeout" << std::endl;
    }
  }
  XCloseDisplay(display);
  return 0;
}
