// Test helper for the X display: asks the window manager to do to a top-level window, found by its
// title, what a user does with the mouse.
//   x_window find TITLE           exits 0 when a mapped window has this title, else 1
//   x_window minimize TITLE       iconifies it (ICCCM WM_CHANGE_STATE)
//   x_window activate TITLE       restores, raises and focuses it (_NET_ACTIVE_WINDOW)
//   x_window resize TITLE W H     asks for this client size
//   x_window close TITLE          asks it to close, as the title bar's close button does
//                                 (_NET_CLOSE_WINDOW)
//   x_window class TITLE          prints its WM_CLASS: the instance, then the class, one a line
//   x_window origin TITLE         prints where its client area begins on the screen: X Y
//   x_window manager              exits 0 once a window manager runs on the display
//   x_window popup                exits 0 while a popup of a program (a menu, a select's list) is
//                                 on the screen: a mapped window larger than a pixel that the
//                                 manager does not manage, with a class (the manager's frames and
//                                 helpers and a toolkit's invisible windows have none)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool has_title(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr)
    return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

bool is_mapped_client(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0)
    return false;
  // An iconified client is unmapped but keeps its WM_STATE.
  Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const bool managed = XGetWindowProperty(display, window, wm_state, 0, 2, False, AnyPropertyType,
                                          &type, &format, &count, &left, &data) == Success &&
                       type != None;
  if (data != nullptr)
    XFree(data);
  return managed || attributes.map_state == IsViewable;
}

Window find_window(Display* display, Window under, const std::string& title) {
  if (has_title(display, under, title) && is_mapped_client(display, under))
    return under;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count) == 0)
    return None;
  Window found = None;
  for (unsigned i = 0; i < count && found == None; ++i)
    found = find_window(display, children[i], title);
  if (children != nullptr)
    XFree(children);
  return found;
}

void send_to_manager(Display* display, Window window, const char* message, long l0, long l1) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool manager_runs(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const bool runs =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &left, &data) == Success &&
      count == 1;
  if (data != nullptr)
    XFree(data);
  return runs;
}

bool popup_shown(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
    return false;
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes attributes;
    XClassHint hint{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        !attributes.override_redirect || attributes.map_state != IsViewable ||
        attributes.width <= 1 || attributes.height <= 1 ||
        XGetClassHint(display, children[i], &hint) == 0)
      continue;
    shown = hint.res_class != nullptr && hint.res_class[0] != '\0';
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (children != nullptr)
    XFree(children);
  return shown;
}

// Messages from a pager or a test tool: the manager honours them without focus-stealing rules.
constexpr long source_pager = 2;

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || argc < 2)
    return 2;
  const std::string command = argv[1];
  int status = 0;
  if (command == "manager") {
    status = manager_runs(display) ? 0 : 1;
  } else if (command == "popup") {
    status = popup_shown(display) ? 0 : 1;
  } else if (argc >= 3) {
    const Window window = find_window(display, DefaultRootWindow(display), argv[2]);
    if (window == None) {
      status = 1;
    } else if (command == "find") {
      status = 0;
    } else if (command == "minimize") {
      XIconifyWindow(display, window, DefaultScreen(display));
    } else if (command == "activate") {
      send_to_manager(display, window, "_NET_ACTIVE_WINDOW", source_pager, CurrentTime);
    } else if (command == "close") {
      send_to_manager(display, window, "_NET_CLOSE_WINDOW", CurrentTime, source_pager);
    } else if (command == "class") {
      XClassHint hint{};
      status = XGetClassHint(display, window, &hint) != 0 ? 0 : 1;
      if (status == 0) {
        std::printf("%s\n%s\n", hint.res_name, hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    } else if (command == "origin") {
      int x = 0, y = 0;
      Window child = None;
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
      std::printf("%d %d\n", x, y);
    } else if (command == "resize" && argc == 5) {
      XResizeWindow(display, window, static_cast<unsigned>(std::atoi(argv[3])),
                    static_cast<unsigned>(std::atoi(argv[4])));
    } else {
      status = 2;
    }
  } else {
    status = 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
