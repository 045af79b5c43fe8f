#include "cli/cli_controls.h"

#include <gtest/gtest.h>

namespace varnelo::cli {
namespace {

// The box gives back exactly what was set, however its line breaks are
// written, both as the job starts with it and after the job replaces it.
TEST(CliControls, AddressBoxGivesBackExactlyTheTextSet) {
  const Text texts[] = {
      "",        "a",          "a\r\nb",   "a\r\nb\r\n", "\r\n\r\n\r\n", "a\nb",  "a\rb",
      "\n\r",    "a\r\n\nb",   "a\r\r\nb", "\r",         "\n",           "a\r\n\r",
      "\xD6\xD0\r\n\xCE\xC4",
  };
  for (const Text& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    CliControls controls(text, true);
    EXPECT_EQ(controls.readAddressBox(), text);
    controls.replaceAddressBox("x\r\ny");
    EXPECT_EQ(controls.readAddressBox(), "x\r\ny");
    controls.replaceAddressBox(text);
    EXPECT_EQ(controls.readAddressBox(), text);
  }
}

}  // namespace
}  // namespace varnelo::cli
