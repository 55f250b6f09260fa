#include "local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lumra::desktop::shell::testing {
namespace {

constexpr int kPollMs = 50;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { loop(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void LocalHttpServer::handleWith(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void LocalHttpServer::answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalHttpServer::loop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        handle(client);
        ::close(client);
    }
}

void LocalHttpServer::handle(int client) {
    std::string data;
    char buffer[65536];
    while (data.find("\r\n\r\n") == std::string::npos && data.size() < kMaxHeaderBytes) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    const auto headerEnd = data.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return;
    Request request;
    const auto firstSpace = data.find(' ');
    const auto secondSpace = data.find(' ', firstSpace + 1);
    request.method = data.substr(0, firstSpace);
    request.target = data.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    for (auto line = data.find("\r\n") + 2; line < headerEnd;) {
        const auto end = data.find("\r\n", line);
        const std::string text = data.substr(line, end - line);
        if (const auto colon = text.find(':'); colon != std::string::npos)
            request.headers[lowerCase(text.substr(0, colon))] = trimmed(text.substr(colon + 1));
        line = end + 2;
    }
    const auto length =
        request.headers.contains("content-length")
            ? std::min<std::size_t>(std::stoull(request.headers["content-length"]), kMaxBodyBytes)
            : 0;
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    Answer answer{404, "not found"};
    {
        std::lock_guard lock(mutex_);
        if (handler_)
            answer = handler_(request);
        else if (const auto it = answers_.find(request.target); it != answers_.end())
            answer = it->second;
    }
    sendAll(client, "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nContent-Length: " +
                        std::to_string(answer.status == 204 ? 0 : answer.body.size()) +
                        "\r\nConnection: close\r\n\r\n" + (answer.status == 204 ? "" : answer.body));
}

}  // namespace lumra::desktop::shell::testing
