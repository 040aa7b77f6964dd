// What the X server tells of the windows on the screen: their stacking, owners and boxes, so that
// a test sees whether a window is in sight as the user sees it.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <QRect>
#include <string>
#include <vector>

namespace pelmora::e2e::sight {

// The window through which a window manager announces itself; XCB_NONE when none runs.
xcb_window_t ManagerCheckWindow(xcb_connection_t* x);

struct ScreenWindow {
  xcb_window_t id = XCB_NONE;
  pid_t pid = -1;           // of the process that owns it, -1 when it does not say
  std::string windowClass;  // WM_CLASS's class part
  QRect box;                // on the screen
  bool viewable = false;
};

// The managed windows from the bottom of the stack to its top, as the window manager keeps them.
class Screen {
 public:
  Screen();
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool Connected() const;
  bool Managed() const { return Connected() && ManagerCheckWindow(x_) != XCB_NONE; }
  std::vector<ScreenWindow> Stack();
  // The window that has the keyboard.
  xcb_window_t Focus();
  // Asks the window manager to give window the keyboard, as a click of the user's into it
  // would; returns once it has it, or false after a while.
  bool GiveFocus(xcb_window_t window);

 private:
  xcb_connection_t* x_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

// The windows of other processes above window in stack whose boxes meet one of parts; a
// description of each, empty when all of parts are in sight. window missing or not viewable is
// described too.
std::vector<std::string> Covering(const std::vector<ScreenWindow>& stack, xcb_window_t window,
                                  const std::vector<QRect>& parts);

}  // namespace pelmora::e2e::sight
