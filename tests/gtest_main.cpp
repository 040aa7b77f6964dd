// GoogleTest's main with SIGPIPE ignored, as the program's main does: a write to a pipe whose
// reader died must fail with EPIPE, not end the test. Windows has no such signal: the write fails.
#include <gtest/gtest.h>
#include <signal.h>

#include "common/system_text.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  signal(SIGPIPE, SIG_IGN);
#endif
  pelmora::WriteStandardOutputAsIs();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
