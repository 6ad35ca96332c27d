// Test helper for the X display: "steal" maps a window of its own and takes the input focus, then
// waits until it is ended; "name" prints the title of the window that has the focus, a managed
// one's too.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The title of the window or of its nearest ancestor that has one: a client's own window, below
// the frame a window manager puts around it.
std::string title_of(Display* display, Window window) {
  for (;;) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
      std::string title = name;
      XFree(name);
      return title;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
      return "";
    if (children != nullptr)
      XFree(children);
    if (parent == 0 || window == root)
      return "";
    window = parent;
  }
}

int print_focused_name(Display* display) {
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display, &focused, &revert);
  const bool none = focused == None || focused == PointerRoot;
  std::puts(none ? "" : title_of(display, focused).c_str());
  return 0;
}

int steal_focus(Display* display) {
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 1500, 900, 200, 100, 0,
                                      0, WhitePixel(display, screen));
  XStoreName(display, window, "focus-thief");
  XSelectInput(display, window, StructureNotifyMask);
  XMapRaised(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify)
      break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);
  for (;;)
    pause();
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || argc != 2)
    return 2;
  if (std::strcmp(argv[1], "name") == 0) {
    const int status = print_focused_name(display);
    XCloseDisplay(display);
    return status;
  }
  if (std::strcmp(argv[1], "steal") == 0)
    return steal_focus(display);
  return 2;
}
