// The stand-in telephony server's network side: HTTP/1.1 on 127.0.0.1 (Boost.Beast), each
// request answered by AnswerRequest, or from the page folder when the call API has nothing.
// Hostile clients cost bounded work: request heads up to 8 KiB, bodies up to 8 KiB, at most 64
// connections at once, and a client that stops sending is dropped after 30 seconds; a request
// that cannot be read gets "400 Bad Request" and the connection closes.
//
// Thread: everything runs on the thread that runs the io_context given to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "demo/server/call_api.h"
#include "demo/server/page_folder.h"

namespace dialora::demo {

struct ServerOptions {
  Account account;
  PageFolder pages;
  std::vector<std::pair<std::string, std::string>> headers;  // added to every answer
};

class DemoServer {
 public:
  // `log` receives each log line (without its line end) as the request is answered.
  DemoServer(boost::asio::io_context& context, ServerOptions options,
             std::function<void(const std::string&)> log);
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // Listens on 127.0.0.1 at `port` (0: a free port the system picks). False with `error` set
  // when the port cannot be had.
  bool Listen(std::uint16_t port, std::string& error);
  // The port listened on.
  std::uint16_t port() const;
  // Starts accepting; the io_context's run serves.
  void Start();

  struct Shared;  // what the server and its connections share (defined in the .cpp)

 private:
  void Accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dialora::demo
