#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for updater tests: fixed answers per path, one request per connection.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lumra::desktop::shell::testing {

class LocalHttpServer {
  public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void answer(const std::string& path, int status, std::string body);
    std::string url(const std::string& path) const;

  private:
    struct Answer {
        int status;
        std::string body;
    };
    void loop();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::thread thread_;
};

}  // namespace lumra::desktop::shell::testing
