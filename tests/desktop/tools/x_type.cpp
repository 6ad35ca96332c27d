// Test helper for the X display, a user at the keyboard of the window that has the input focus:
// "text WORDS" types WORDS and presses Return; "key NAME" presses the key of that keysym name
// (Escape, for one), with the keys named before it held down when joined by "+" (Control_L+v).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void press(Display* display, KeySym symbol) {
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode code = XKeysymToKeycode(display, symbol);
  // A capital letter is the shifted second symbol of its key.
  const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
  if (shifted)
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted)
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
}

// Holds each key but the last of a "+"-joined chord while the last one is pressed.
void press_chord(Display* display, std::string_view chord) {
  std::vector<KeyCode> held;
  for (std::size_t plus = chord.find('+'); plus != std::string_view::npos && plus > 0;
       plus = chord.find('+')) {
    const std::string name(chord.substr(0, plus));
    held.push_back(XKeysymToKeycode(display, XStringToKeysym(name.c_str())));
    XTestFakeKeyEvent(display, held.back(), True, CurrentTime);
    chord.remove_prefix(plus + 1);
  }
  press(display, XStringToKeysym(std::string(chord).c_str()));
  for (auto code = held.rbegin(); code != held.rend(); ++code)
    XTestFakeKeyEvent(display, *code, False, CurrentTime);
  XSync(display, False);
}

KeySym symbol_of(char character) {
  if (character == '-')
    return XK_minus;
  if (character == ' ')
    return XK_space;
  const char name[2] = {character, '\0'};
  return XStringToKeysym(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "key") != 0)) {
    std::fputs("usage: kivo_x_type text WORDS | key NAME\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return 1;
  if (std::strcmp(argv[1], "key") == 0) {
    press_chord(display, argv[2]);
  } else {
    for (const char character : std::string_view(argv[2]))
      press(display, symbol_of(character));
    press(display, XK_Return);
  }
  XCloseDisplay(display);
  return 0;
}
