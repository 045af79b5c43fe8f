/*
 * Creates each output folder in turn and opens an uncommitted probe file there; the first failure
 * ends the check with the system's words.
 */
#include "app/data_folder.h"

#include "app/job_intake.h"
#include "app/messages.h"
#include "platform/files.h"

namespace varnelo {

std::string checkDataFolder() {
  for (const char* folder : {"./data", "./data/pic", "./data/no_pic"}) {
    // Cleared so the error reported belongs to this folder's attempt.
    platform::clearFileError();
    bool writable = ensureDirectory(folder);
    if (writable) {
      // Never committed, so it leaves nothing behind.
      platform::WholeFileWriter probe(fileSystemPath(std::string(folder) + "/.varnelo-write-test"));
      writable = probe.open();
    }
    if (!writable) {
      return formatMessage("cannot write in {1}: {2}", {folder, platform::errorText(platform::lastFileError())});
    }
  }
  return std::string();
}

}  // namespace varnelo
