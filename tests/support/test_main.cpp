// The main of every test program. Before anything else it leaves the mark
// that tests/windows/run-test.sh asks for, so that a program Wine ended
// before it ever ran is told apart from one that ran and failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* mark = std::getenv("VARNELO_TEST_STARTED_MARK"); mark && *mark) {
    if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
