// The SMTP and POP3 client against a server that plays the input: the
// server sends the input's bytes (after its first byte) as its side of the
// conversation, reading whatever the client writes, and then closes. The
// first byte picks the protocol, the connection security and whether a user
// name is set. Every wait of the client is short, so no input hangs; every
// outcome is success or one of the documented failure classes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "delivery/Net.h"

namespace {

using namespace std::chrono_literals;

int ListeningSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0, "listening socket");
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind to loopback");
    FUZZ_CHECK(::listen(fd, 4) == 0, "listen");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Accepts one connection and plays `script` to it: sends while reading,
// then closes its side and reads until the client closes. Gives up after
// two seconds whatever happens.
void Play(int listenFd, const std::string& script) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    auto left = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                        std::chrono::steady_clock::now());
        return static_cast<int>(ms.count() > 0 ? ms.count() : 0);
    };
    pollfd lp{listenFd, POLLIN, 0};
    if (::poll(&lp, 1, left()) <= 0) return;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    std::size_t sent = 0;
    bool writeShut = false;
    char buf[16384];
    while (left() > 0) {
        if (!writeShut && sent == script.size()) {
            ::shutdown(fd, SHUT_WR);
            writeShut = true;
        }
        pollfd p{fd, static_cast<short>(POLLIN | (writeShut ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, left()) <= 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        if (!writeShut && (p.revents & POLLOUT)) {
            ssize_t n = ::send(fd, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
    }
    ::close(fd);
}

bool DocumentedResult(int code) {
    return code == kSendOk || IsServerReplyCode(code) || code == kSendSocketError ||
           code == kSendServerClosed || code == kSendFileUnreadable || code == kSendOtherFailure ||
           code == kSendNotConnected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int port = 0;
    static int listenFd = ListeningSocket(port);
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const bool pop = flags & 1;
    const int security = (flags >> 1) % 3;
    const bool withUser = flags & 8;
    const std::string script = fuzz::Bytes(data + 1, size - 1);

    TNetModule net;
    net.SetTimeouts(300ms, 300ms, 300ms);
    net.SetAgent("PelvanePersonal", "1.0");
    const std::string server = "127.0.0.1:" + std::to_string(port);
    net.SetSmtpServer(server, withUser ? "user" : "", "secret");
    net.SetPopServer(server, "user", "secret");
    net.SetSmtpSecurity(security);
    net.SetPopSecurity(security);
    net.SetMode(flags & 16 ? 0 : 1);
    net.ResetMessage();
    net.SetSender("taro@example.jp", "Taro");
    net.SetSubject("Hello");
    net.AddRecipient(TRecipientKind::To, "hanako@example.jp");
    net.AddRecipient(TRecipientKind::Cc, "jiro@example.jp");
    net.SetPlainBody({"Dear Hanako,", ".", "..a line with periods", "Regards"});

    std::thread serverThread(Play, listenFd, script);
    if (pop) {
        const bool ok = net.PopLogin();
        FUZZ_CHECK(
            ok || !net.IsPopConnected() || !net.LastErrorText().empty() || !net.FailureDetail().empty(),
            "a failed login says why");
        net.PopDisconnect();
        FUZZ_CHECK(!net.IsPopConnected(), "disconnected");
    } else if (net.ConnectSmtp()) {
        FUZZ_CHECK(net.IsSmtpConnected(), "connected after a successful connect");
        FUZZ_CHECK(security == kSecurityNone || net.IsSmtpEncrypted(),
                   "never in clear when TLS was asked for");
        int code = -1;
        const bool ok = net.SendMessage(&code);
        FUZZ_CHECK(DocumentedResult(code), "a documented result");
        FUZZ_CHECK(ok == (code == kSendOk), "result and code agree");
        FUZZ_CHECK(code == net.LastResultCode(), "the last result is kept");
        if (!ok && !IsServerReplyCode(code))
            FUZZ_CHECK(!net.IsSmtpConnected(), "a failure closes the connection");
        net.DisconnectSmtp();
        FUZZ_CHECK(!net.IsSmtpConnected(), "disconnected");
    } else {
        FUZZ_CHECK(!net.IsSmtpConnected(), "not connected after a failed connect");
    }
    serverThread.join();
    return 0;
}
