// GoogleTest inside one QApplication: the window and its message boxes need it.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // as the program does
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
