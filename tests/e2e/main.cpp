// GoogleTest inside one QApplication: the window and its message boxes need it.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // as the program does
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does to find them) needs no window system.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
