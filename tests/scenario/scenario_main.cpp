// The scenario runs on the wall clock: the program under test is another process,
// and the mouse paces its speech on this process's main run loop.
#include <gtest/gtest.h>

#include "platform/runloop.h"

int main(int argc, char** argv) {
  platform::RunLoop::main().bindToCurrentThread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
