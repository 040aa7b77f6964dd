// GoogleTest inside one QApplication on a real X server with a window manager, so that windows
// stack as on a desktop: where none manages the screen yet, openbox is started before the
// application connects (Qt reads what the manager supports once, when it connects), and ended
// by its id at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/sight.h"

extern char** environ;

namespace {

// Some window manager has announced itself on the screen.
bool ManagerRunning() {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  bool running = false;
  if (!xcb_connection_has_error(x)) {
    running = pelmora::e2e::sight::ManagerCheckWindow(x) != XCB_NONE;
  }
  xcb_disconnect(x);
  return running;
}

pid_t StartOpenbox() {
  const char* argv[] = {"openbox", "--sm-disable", nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "openbox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  for (int i = 0; i < 100 && !ManagerRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // as the program does
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  pid_t manager = -1;
  if (std::getenv("DISPLAY") && !ManagerRunning()) manager = StartOpenbox();
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  if (manager > 0) {
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
  }
  return status;
}
