// The pages of a window test's job that ends in every kind of outcome.
#pragma once

#include <filesystem>
#include <string>

#include "support/scripted_server.h"

namespace varnelo::testing {

// Routes, on the server at `base`: /alpha, saved, with one picture saved,
// one answered 404 (failed) and one relative mention, with no address
// before it (not fetchable: nothing to ask for, no failure); /beta, saved without pictures;
// /gamma, skipped, as its folder is made below ./data/no_pic here (with the check
// box checked). /missing is not routed: answered 404, the page fails.
inline void routeEveryOutcome(Routes& routes, const std::string& base) {
  routes["/alpha"] = ScriptedResponse::ok("<html><title>alpha</title><img src=\"" + base +
                                          "/p/1.jpg\"><img src=\"" + base +
                                          "/p/gone.jpg\"><img src=\"/relative.jpg\"></html>");
  routes["/p/1.jpg"] = ScriptedResponse::ok("picture", "image/jpeg");
  routes["/beta"] = ScriptedResponse::ok("<html><title>beta</title>no pictures</html>");
  routes["/gamma"] = ScriptedResponse::ok("<html><title>gamma</title></html>");
  std::filesystem::create_directories("data/no_pic/gamma");
}

}  // namespace varnelo::testing
