// GoogleTest's main with SIGPIPE ignored, as the program's main does: a write to a pipe whose
// reader died must fail with EPIPE, not end the test.
#include <gtest/gtest.h>
#include <signal.h>

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
