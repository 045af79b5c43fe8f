// A small local site for the package check: a page in code page 936 whose
// title is Chinese and which names two pictures, and a page without pictures.
//
//   install_site_server PORT_FILE
//
// Writes the port it listens on (127.0.0.1) into PORT_FILE once it is ready,
// then serves until it is killed, or for two minutes at most so that a check
// that dies early leaves nothing behind.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/scripted_server.h"

namespace {

using varnelo::testing::RecordedRequest;
using varnelo::testing::ScriptedResponse;
using varnelo::testing::ScriptedServer;

std::atomic<int> listeningPort{0};

// 安装检查 ("install check") in code page 936.
const std::string kTitleGbk = "\xB0\xB2\xD7\xB0\xBC\xEC\xB2\xE9";

ScriptedResponse serve(const RecordedRequest& request) {
  const std::string base = "http://127.0.0.1:" + std::to_string(listeningPort.load());
  if (request.target == "/pictures.html") {
    return ScriptedResponse::ok("<html><head><title>" + kTitleGbk + "</title></head><body>\n<img src=\"" +
                                    base + "/p/one.jpg\">\n<img src=\"" + base +
                                    "/p/two.gif\"></body></html>",
                                "text/html; charset=gbk");
  }
  if (request.target == "/plain.html") return ScriptedResponse::ok("<title>Plain</title>no pictures");
  if (request.target == "/p/one.jpg") return ScriptedResponse::ok(std::string(1500, 'j'), "image/jpeg");
  if (request.target == "/p/two.gif") return ScriptedResponse::ok(std::string(700, 'g'), "image/gif");
  return ScriptedResponse::status(404, "Not Found", "Not Found");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT_FILE\n", argv[0]);
    return 2;
  }
  ScriptedServer server(serve);
  listeningPort = server.port();
  {
    // Written to a side name and renamed, so the reader never sees half a port.
    const std::string partial = std::string(argv[1]) + ".partial";
    std::ofstream(partial) << server.port() << '\n';
    if (std::rename(partial.c_str(), argv[1]) != 0) return 1;
  }
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}
