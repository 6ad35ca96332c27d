// Tells when one pixel of the X screen first shows a colour: the moment a window's drawing has
// really reached the display, which a page's own timers cannot see. Reads requests from stdin,
// one a line, "X Y RRGGBB TIMEOUT_MS" (or with " absent" after it: until the pixel shows any other
// colour), and answers each with "watching" at once, then "seen MS" (the wall clock in milliseconds
// since the epoch, fractional) or "timeout". The first line it writes is "ready".
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <iostream>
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
    std::istringstream request(line);
    int x = 0, y = 0;
    std::string colour;
    double timeout_ms = 0;
    std::string mode;
    if (!(request >> x >> y >> colour >> timeout_ms) || (request >> mode && mode != "absent")) {
      std::cout << "bad request" << std::endl;
      continue;
    }
    const unsigned long wanted = std::stoul(colour, nullptr, 16);
    const bool absent = mode == "absent";
    std::cout << "watching" << std::endl;
    const double deadline = wall_clock_ms() + timeout_ms;
    bool seen = false;
    double now = wall_clock_ms();
    for (; now < deadline; now = wall_clock_ms()) {
      if ((pixel_at(display, root, x, y) == wanted) != absent) {
        seen = true;
        break;
      }
      // Often enough for a frame's time, seldom enough to leave the X server to the program.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (seen) {
      char figure[32];
      std::snprintf(figure, sizeof figure, "%.3f", now);
      std::cout << "seen " << figure << std::endl;
    } else {
      std::cout << "timeout" << std::endl;
    }
  }
  XCloseDisplay(display);
  return 0;
}
