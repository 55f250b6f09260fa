#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the shell's network tests: fixed answers per path, or a handler
// that sees each whole request; one request per connection.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lumra::desktop::shell::testing {

class LocalHttpServer {
  public:
    struct Request {
        std::string method;
        std::string target;                          // path and query
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    struct Answer {
        int status;
        std::string body;
    };
    using Handler = std::function<Answer(const Request&)>;

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void answer(const std::string& path, int status, std::string body);
    // Answers every request from now on (called on the server's thread, one request at a time).
    void handleWith(Handler handler);
    std::string url(const std::string& path) const;

  private:
    void loop();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    Handler handler_;
    std::thread thread_;
};

}  // namespace lumra::desktop::shell::testing
