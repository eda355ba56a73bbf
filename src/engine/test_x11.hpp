// For window tests: X requests sent straight to the server, beside what the window shell does. Include it last:
// Xlib defines macros (None, Bool, Status) that clash with names in other headers.
#pragma once

#include <X11/Xlib.h>

namespace zarvok::engine::testing {

// Asks a window to close the way a window manager's close button does; false when the display or the send failed.
inline bool send_close_request(unsigned long window) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XCloseDisplay(display);
  return sent;
}

}  // namespace zarvok::engine::testing
