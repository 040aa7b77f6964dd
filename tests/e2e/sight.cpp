/*
 * Asks the X server through xcb, one request and blocking reply at a time, how the windows are
 * stacked, where they stand and which has the keyboard. Screen owns the connection and keeps the
 * first screen's root window, from which Stack reads the window manager's list and fills in the
 * details window by window. Covering then works on such a list alone, without the server. A window
 * can vanish between two requests, so a null reply is expected and leaves that field at its
 * default.
 */
#include "tests/e2e/sight.h"

#include <chrono>
#include <thread>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelmora::e2e::sight {

namespace {

// xcb hands over each reply as malloc'ed memory that the caller has to release with free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 0 lets the server create an atom it does not know yet, so XCB_ATOM_NONE comes back only when
// the request itself fails.
xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads at most 4096 units of four bytes, enough for 4096 window ids. A property that is absent or
// of another type still gives a reply, with a value of length zero, so callers check the length as
// well as the pointer.
Reply<xcb_get_property_reply_t> Property(xcb_connection_t* x, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type) {
  return {
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, type, 0, 4096), nullptr),
      &std::free};
}

xcb_window_t FirstWindow(xcb_connection_t* x, xcb_window_t window, const char* property) {
  const auto reply = Property(x, window, Atom(x, property), XCB_ATOM_WINDOW);
  if (!reply || xcb_get_property_value_length(reply.get()) < int(sizeof(xcb_window_t))) {
    return XCB_NONE;
  }
  return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

xcb_window_t ManagerCheckWindow(xcb_connection_t* x) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  // The id may belong to a window already destroyed; the second read then fails and yields
  // XCB_NONE, which cannot equal check.
  const xcb_window_t check = FirstWindow(x, root, "_NET_SUPPORTING_WM_CHECK");
  // A check window left by a manager that has gone does not name itself.
  return check != XCB_NONE && FirstWindow(x, check, "_NET_SUPPORTING_WM_CHECK") == check ? check
                                                                                         : XCB_NONE;
}

Screen::Screen() {
  x_ = xcb_connect(nullptr, nullptr);
  // On a failed connection root_ stays XCB_NONE, which is what Connected tests.
  if (!xcb_connection_has_error(x_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
}

// xcb_connect returns an object even when it fails, and that one has to be released too.
Screen::~Screen() { xcb_disconnect(x_); }

bool Screen::Connected() const { return root_ != XCB_NONE; }

std::vector<ScreenWindow> Screen::Stack() {
  std::vector<ScreenWindow> stack;
  const auto list = Property(x_, root_, Atom(x_, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
  if (!list) return stack;
  const auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(list.get()));
  // The length is in bytes: 12 bytes are three windows.
  const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
  const xcb_atom_t pidAtom = Atom(x_, "_NET_WM_PID");
  for (int i = 0; i < count; ++i) {
    ScreenWindow window;
    window.id = ids[i];
    if (const auto pid = Property(x_, window.id, pidAtom, XCB_ATOM_CARDINAL);
        pid && xcb_get_property_value_length(pid.get()) >= 4) {
      window.pid = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(pid.get())));
    }
    // WM_CLASS holds two null-ended texts, instance then class: for "web\0Web\0" split is 3, the
    // rest from 4 on is "Web\0", and the loop drops the trailing null.
    if (const auto cls = Property(x_, window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
      const char* text = static_cast<const char*>(xcb_get_property_value(cls.get()));
      const std::string both(text, size_t(xcb_get_property_value_length(cls.get())));
      const size_t split = both.find('\0');
      if (split != std::string::npos) window.windowClass = both.substr(split + 1);
      while (!window.windowClass.empty() && window.windowClass.back() == '\0') {
        window.windowClass.pop_back();
      }
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, window.id), nullptr),
        &std::free);
    window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x_, xcb_get_geometry(x_, window.id), nullptr), &std::free);
    // The geometry's own x and y are relative to the parent, which may be a frame of the window
    // manager's, so the window's origin is translated to the root instead.
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, window.id, root_, 0, 0),
                                        nullptr),
        &std::free);
    // Without both replies the box stays null, and a null QRect intersects nothing.
    if (geometry && at) window.box = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    stack.push_back(std::move(window));
  }
  return stack;
}

xcb_window_t Screen::Focus() {
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr), &std::free);
  return focus ? focus->focus : XCB_NONE;
}

bool Screen::GiveFocus(xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(x_, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;  // from the user's side: no focus-stealing rule refuses it
  event.data.data32[1] = XCB_CURRENT_TIME;
  // The request goes to the root window, where the window manager listens through the substructure
  // masks; event.window names the one meant.
  xcb_send_event(x_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    // The manager acts in its own time and may refuse, so the focus is polled every 20 ms for up
    // to 5 seconds.
    if (Focus() == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> Covering(const std::vector<ScreenWindow>& stack, xcb_window_t window,
                                  const std::vector<QRect>& parts) {
  size_t at = 0;
  while (at < stack.size() && stack[at].id != window) ++at;
  if (at == stack.size()) return {"the window is not on the screen"};
  if (!stack[at].viewable) return {"the window is not shown"};
  std::vector<std::string> covering;
  // The stack runs from bottom to top, so only later entries can cover the window.
  for (size_t above = at + 1; above < stack.size(); ++above) {
    const ScreenWindow& other = stack[above];
    // The window's own boxes stand over it by design.
    if (!other.viewable || other.pid == getpid()) continue;
    for (const QRect& part : parts) {
      if (!other.box.intersects(part)) continue;
      covering.push_back(other.windowClass + " at " + std::to_string(other.box.x()) + "," +
                         std::to_string(other.box.y()) + " " + std::to_string(other.box.width()) +
                         "x" + std::to_string(other.box.height()));
      // One description per window, even if it meets several parts.
      break;
    }
  }
  return covering;
}

}  // namespace pelmora::e2e::sight
