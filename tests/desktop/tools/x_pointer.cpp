// Test helper for the X display, a user with the mouse: "click X Y [BUTTON]" moves the pointer to
// that point of the screen and presses and releases a button there, the first unless told (3 is
// the right button).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if ((argc != 4 && argc != 5) || std::strcmp(argv[1], "click") != 0) {
    std::fputs("usage: kivo_x_pointer click X Y [BUTTON]\n", stderr);
    return 2;
  }
  const unsigned button = argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return 1;
  XTestFakeMotionEvent(display, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
