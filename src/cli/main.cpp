// varnelo-cli: the download job without a window.
#include "cli/cli_main.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill a job half done.
  varnelo::platform::ignoreBrokenPipe();
  return varnelo::cli::runCli(varnelo::platform::commandLineArguments(argc, argv));
}
