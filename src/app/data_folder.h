// The check a job makes before its first request: that it can write its
// output at all.
#pragma once

#include <string>

namespace varnelo {

// Makes ./data, ./data/pic and ./data/no_pic exist and tries a file in
// each (nothing of the try stays). Empty when all three can be written;
// else why not, in UTF-8: "cannot write in ./data: Permission denied" (the
// first folder that fails and the system's words).
std::string checkDataFolder();

}  // namespace varnelo
