// Test helper for the X display, a user who copied a text in another program: "own TEXT" takes the
// clipboard, prints "ready" and hands TEXT to every program that pastes, until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Answers one request for the clipboard: the targets it offers, or the text as UTF-8.
void answer(Display* display, const XSelectionRequestEvent& request, const std::string& text) {
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom plain = XInternAtom(display, "text/plain;charset=utf-8", False);
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = request.property != None ? request.property : request.target;
  if (request.target == targets) {
    const Atom offered[] = {targets, utf8, plain, XA_STRING};
    XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 4);
  } else if (request.target == utf8 || request.target == plain || request.target == XA_STRING) {
    XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  } else {
    reply.property = None;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "own") != 0) {
    std::fputs("usage: kivo_x_clipboard own TEXT\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return 1;
  const std::string text = argv[2];
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Window owner =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, clipboard, owner, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != owner)
    return 1;
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionRequest)
      answer(display, event.xselectionrequest, text);
    else if (event.type == SelectionClear)
      return 0;
  }
}
