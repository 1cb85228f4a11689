/*
 * Runs scripted mail-server conversations on a loopback socket for tests. Script calls append
 * steps to a list; AddSession queues scripts, and Start binds a free port and starts one thread
 * whose Run accepts connections in turn, giving each the next queued script and interpreting its
 * steps in Serve. Every wait goes through WaitStopOr, which also watches a stop pipe and the
 * lifetime deadline, so Stop or the deadline ends any step. Recorded bytes, lines, bodies,
 * mismatches and signals live under mutex_ and the changed_ condition variable, which the test
 * thread reads and waits on. FullBacklogPort builds a listening port whose single queue slot is
 * already taken.
 */
#include "support/FakeMailServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

using SteadyClock = std::chrono::steady_clock;

// ---- script ----

FakeMailServer::Script& FakeMailServer::Script::Send(std::string bytes) {
    // Each builder appends one step and returns the script, so steps chain in the order they will
    // run.
    steps.push_back({Step::Send, std::move(bytes)});
    return *this;
}

// Send with "\r\n" appended: Reply("250 OK") sends "250 OK\r\n".
FakeMailServer::Script& FakeMailServer::Script::Reply(const std::string& line) { return Send(line + "\r\n"); }

FakeMailServer::Script& FakeMailServer::Script::Expect(std::string command) {
    steps.push_back({Step::Expect, std::move(command)});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::ReadLine() {
    steps.push_back({Step::ReadLine, {}});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::ReadData() {
    steps.push_back({Step::ReadData, {}});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::Delay(std::chrono::milliseconds delay) {
    steps.push_back({Step::Delay, {}, delay});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::Drop() {
    steps.push_back({Step::Drop, {}});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::Reset() {
    steps.push_back({Step::Reset, {}});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::Hang() {
    steps.push_back({Step::Hang, {}});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::Signal(std::string name) {
    steps.push_back({Step::Signal, std::move(name)});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::Await(std::string name) {
    steps.push_back({Step::Await, std::move(name)});
    return *this;
}

FakeMailServer::Script& FakeMailServer::Script::SendFlood(std::size_t bytes, char fill) {
    // The fill character travels as the step's one-character text and the byte count in count,
    // which Serve's Flood case reads back.
    steps.push_back({Step::Flood, std::string(1, fill), std::chrono::milliseconds(0), bytes});
    return *this;
}

// ---- server ----

FakeMailServer::FakeMailServer(Family family, std::chrono::seconds lifetime)
    : family_(family), deadline_(SteadyClock::now() + lifetime) {}

// Stop is written to be called again, so an explicit Stop before destruction is harmless.
FakeMailServer::~FakeMailServer() { Stop(); }

void FakeMailServer::AddSession(Script script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
}

bool FakeMailServer::Start() {
    // Non-blocking, so Stop's write to the pipe cannot block.
    if (::pipe2(stopPipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    const int domain = family_ == Family::IPv6 ? AF_INET6 : AF_INET;
    listenFd_ = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set on the listening socket before listen, so accepted connections take the smaller buffer.
    if (receiveBuffer_ > 0)
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    // The port stays 0 so bind picks a free one; getsockname below reads it back into address.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (domain == AF_INET6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a4;
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(domain == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // The thread starts only after every socket is ready, so Run never sees a listenFd_ of -1.
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The stop byte is written but never read, so the pipe stays readable and every later WaitStopOr
// returns false at once, not just the first.
void FakeMailServer::Stop() {
    if (stopPipe_[1] >= 0) {
        char stop = 1;
        [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &stop, 1);
    }
    // Joining before closing keeps the thread from polling or accepting on a closed descriptor.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    // Each descriptor is set back to -1, so a second Stop finds nothing to write to or close.
    for (int& fd : stopPipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

std::string FakeMailServer::Address() const {
    return family_ == Family::IPv6 ? "[::1]:" + std::to_string(port_) : "127.0.0.1:" + std::to_string(port_);
}

// Returns true only when fd reports an event; false on stop, poll error or the earlier of until
// and deadline_. With fd below 0 only the stop pipe is polled, so the call can only time out or
// stop, which is how Delay waits.
bool FakeMailServer::WaitStopOr(int fd, short events, SteadyClock::time_point until, short* revents) {
    until = std::min(until, deadline_);
    for (;;) {
        // The remaining time is truncated to whole milliseconds; 0.4 ms left counts as 0 and ends
        // the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {fd, events, 0}};
        // One millisecond is added so poll wakes at or after until rather than just before it, and
        // the timeout is capped at a minute to fit an int.
        int n = ::poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left + 1, 60'000)));
        if (n < 0 && errno == EINTR) continue;
        // A readable stop pipe wins over a ready fd: when both fire together, the wait reports a
        // stop.
        if (n < 0 || fds[0].revents != 0) return false;
        if (n > 0 && fd >= 0 && fds[1].revents != 0) {
            if (revents) *revents = fds[1].revents;
            return true;
        }
    }
}

// Connections are served one at a time on this thread, so a script that hangs holds off the next
// accept until it ends.
void FakeMailServer::Run() {
    for (;;) {
        short revents = 0;
        if (!WaitStopOr(listenFd_, POLLIN, deadline_, &revents)) break;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept goes back to waiting instead of ending the loop.
        if (fd < 0) continue;
        // Each scripted reply goes out at once, not held back for an ACK.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Script script;
        bool scripted = false;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (!scripts_.empty()) {
                script = std::move(scripts_.front());
                scripts_.pop_front();
                scripted = true;
            }
            // A session slot is added even for an unscripted connection, so sessions_ indices
            // follow accept order and index + 1 is the connection number in messages.
            index = sessions_.size();
            sessions_.emplace_back();
        }
        if (scripted) {
            Serve(fd, script, index);
        } else {
            ::close(fd);
        }
        {
            std::lock_guard lock(mutex_);
            // Counted for every accepted connection, scripted or not, so WaitForSessions counts
            // connections closed at once too.
            ++ended_;
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        // Set when Run exits through a stop or the deadline; it lets WaitForSignal and
        // WaitForSessions return instead of waiting out their limit.
        finished_ = true;
    }
    changed_.notify_all();
}

// Called for every received chunk before any line is split off, so transcript and reads hold bytes
// a script never consumed too.
void FakeMailServer::Record(std::size_t index, const char* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    sessions_[index].transcript.append(data, size);
    sessions_[index].reads.emplace_back(data, size);
}

void FakeMailServer::Mismatch(std::string text) {
    std::lock_guard lock(mutex_);
    mismatches_.push_back(std::move(text));
}

// One line with its line end ("\n" or "\r\n"), as the client wrote it.
FakeMailServer::Io FakeMailServer::ReadLine(int fd, std::string& buffer, std::string& line,
                                            std::size_t index) {
    // buffer keeps the bytes after the returned line, so the next call, or ReadData, starts from
    // them before reading the socket again.
    for (;;) {
        std::size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            line = buffer.substr(0, end + 1);
            buffer.erase(0, end + 1);
            return Io::Ok;
        }
        short revents = 0;
        if (!WaitStopOr(fd, POLLIN, deadline_, &revents)) return Io::Stopped;
        char chunk[64 * 1024];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // An orderly close (0) and a receive error are both treated as the client closing.
        if (n <= 0) {
            std::lock_guard lock(mutex_);
            sessions_[index].clientClosed = true;
            return Io::Closed;
        }
        Record(index, chunk, static_cast<std::size_t>(n));
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// poll reports writability first; MSG_DONTWAIT then stops a partial buffer from blocking, and
// EAGAIN loops back to poll. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
FakeMailServer::Io FakeMailServer::SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        short revents = 0;
        if (!WaitStopOr(fd, POLLOUT, deadline_, &revents)) return Io::Stopped;
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Io::Closed;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Io::Ok;
}

namespace {

// Strips "\n" then "\r": "EHLO x\r\n" and "EHLO x\n" both give "EHLO x".
std::string WithoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A line after which the client must wait for the server's reply.
bool IsSynchronising(const std::string& line, bool inAuthExchange) {
    // Inside an AUTH exchange every line counts, since each one answers a 334 challenge.
    if (inAuthExchange) return true;
    // Only the first word is compared, upper-cased, so "ehlo host" matches EHLO and "MAIL
    // FROM:<a>" does not.
    std::string word = line.substr(0, line.find(' '));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    return word == "EHLO" || word == "HELO" || word == "STARTTLS" || word == "DATA" || word == "AUTH";
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

void FakeMailServer::Serve(int fd, const Script& script, std::size_t index) {
    std::string buffer;
    // Connections are numbered from 1 in messages.
    const std::string where = "connection " + std::to_string(index + 1) + ": ";
    bool open = true;
    std::string awaiting;  // a synchronising line whose reply has not gone out yet
    bool inAuthExchange = false;
    // Before a reply goes out: nothing may have come after the line it answers.
    auto checkSynchronised = [&] {
        if (awaiting.empty()) return;
        std::string early = buffer;
        char peek[256];
        ssize_t n = ::recv(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) early.append(peek, static_cast<std::size_t>(n));
        if (!early.empty()) {
            Mismatch(where + "\"" + WithoutLineEnd(early.substr(0, early.find('\n') + 1)) +
                     "\" was sent before the reply to \"" + awaiting + "\"");
        }
        awaiting.clear();
    };
    for (std::size_t i = 0; open && i < script.steps.size(); ++i) {
        const Script::Step& step = script.steps[i];
        std::string line;
        switch (step.kind) {
            case Script::Step::Send:
                if (pipeliningCheck_) {
                    checkSynchronised();
                    // AUTH continues while the server asks for more (334).
                    if (!StartsWithIgnoringCase(step.text, "334")) inAuthExchange = false;
                }
                open = SendAll(fd, step.text) == Io::Ok;
                break;
            case Script::Step::Flood: {
                const std::string chunk(64 * 1024, step.text[0]);
                // Sent in 64 KiB pieces with the last one shortened: 100000 bytes go out as 65536
                // and 34464. A count of 0 sends nothing.
                for (std::size_t sent = 0; open && sent < step.count; sent += chunk.size()) {
                    open = SendAll(fd, std::string_view(chunk).substr(
                                           0, std::min(chunk.size(), step.count - sent))) == Io::Ok;
                }
                break;
            }
            case Script::Step::Expect:
            case Script::Step::ReadLine:
                // A closed connection or stop ends the script; only Expect records it as a
                // mismatch.
                if (ReadLine(fd, buffer, line, index) != Io::Ok) {
                    if (step.kind == Script::Step::Expect)
                        Mismatch(where + "the client closed before \"" + step.text + "\"");
                    open = false;
                    break;
                }
                // A line without CR LF is recorded but still compared and stored, without its line
                // end.
                if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
                    Mismatch(where + "line without CR LF: \"" + WithoutLineEnd(line) + "\"");
                line = WithoutLineEnd(line);
                if (pipeliningCheck_) {
                    // awaiting is set after the read so the next Send checks nothing arrived after
                    // this line. AUTH itself is synchronising, so marking the exchange afterwards
                    // changes only the lines that follow.
                    if (IsSynchronising(line, inAuthExchange)) awaiting = line;
                    if (StartsWithIgnoringCase(line, "AUTH ")) inAuthExchange = true;
                }
                if (step.kind == Script::Step::Expect && line != step.text)
                    Mismatch(where + "expected \"" + step.text + "\", got \"" + line + "\"");
                {
                    std::lock_guard lock(mutex_);
                    sessions_[index].lines.push_back(line);
                }
                break;
            // Collects lines with their line ends until a line of exactly ".\r\n"; dot-stuffing is
            // left in place. The body read so far is stored even when the client closes partway.
            case Script::Step::ReadData: {
                std::string body;
                for (;;) {
                    if (ReadLine(fd, buffer, line, index) != Io::Ok) {
                        Mismatch(where + "the client closed inside DATA");
                        open = false;
                        break;
                    }
                    if (line == ".\r\n") break;
                    body += line;
                }
                std::lock_guard lock(mutex_);
                sessions_[index].bodies.push_back(std::move(body));
                break;
            }
            case Script::Step::Delay:
                // Ends early only on a stop, since fd -1 leaves just the stop pipe to wait on.
                WaitStopOr(-1, 0, SteadyClock::now() + step.delay, nullptr);
                break;
            case Script::Step::Drop:
                open = false;
                break;
            case Script::Step::Reset: {
                // Linger on with a zero timeout makes the close after the loop send a reset
                // instead of a normal close.
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                open = false;
                break;
            }
            case Script::Step::Hang: {
                short revents = 0;
                // Ends when the client hangs up; unread data stays unread.
                while (WaitStopOr(fd, POLLRDHUP, deadline_, &revents)) {
                    if (revents & (POLLRDHUP | POLLHUP | POLLERR)) break;
                }
                open = false;
                break;
            }
            case Script::Step::Signal: {
                std::lock_guard lock(mutex_);
                signals_.insert(step.text);
                // Wakes WaitForSignal; names are never removed, so a signal reached before the
                // test starts waiting still counts.
                changed_.notify_all();
                break;
            }
            case Script::Step::Await:
                for (;;) {
                    {
                        std::lock_guard lock(mutex_);
                        if (released_.count(step.text) > 0) break;
                    }
                    // Release() wakes nobody: the stop pipe is looked at between short waits.
                    pollfd stop{stopPipe_[0], POLLIN, 0};
                    // Checking every 20 ms lets a stop or the deadline end the wait, since Release
                    // never notifies.
                    if (::poll(&stop, 1, 20) > 0 || SteadyClock::now() >= deadline_) {
                        open = false;
                        break;
                    }
                }
                break;
        }
    }
    // Only reached when every step ran with the connection open. The read then lasts until the
    // client closes, a stop or the deadline, and any complete line counts as a violation.
    if (open) {
        // Script done: anything more the client writes is a violation.
        std::string line;
        if (ReadLine(fd, buffer, line, index) == Io::Ok)
            Mismatch(where + "unscripted line \"" + WithoutLineEnd(line) + "\"");
    }
    ::close(fd);
}

bool FakeMailServer::WaitForSignal(const std::string& name, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate also accepts finished_ so the wait ends when the server ends; the second check
    // then tells a signal from that end.
    return changed_.wait_for(lock, limit, [&] { return signals_.count(name) > 0 || finished_; }) &&
           signals_.count(name) > 0;
}

void FakeMailServer::Release(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Names stay in the set, so a Release before the script reaches Await lets it pass at once.
    released_.insert(name);
}

bool FakeMailServer::WaitForSessions(std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // As with WaitForSignal, an ended server wakes the wait, but true needs count connections to
    // have ended.
    return changed_.wait_for(lock, limit, [&] { return ended_ >= count || finished_; }) && ended_ >= count;
}

std::vector<FakeMailServer::Session> FakeMailServer::Sessions() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the test can read it while the server thread keeps
    // writing.
    return sessions_;
}

FakeMailServer::Session FakeMailServer::SessionAt(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // An index past the accepted connections gives an empty Session.
    return index < sessions_.size() ? sessions_[index] : Session{};
}

std::vector<std::string> FakeMailServer::Bodies() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> bodies;
    for (const Session& s : sessions_) bodies.insert(bodies.end(), s.bodies.begin(), s.bodies.end());
    return bodies;
}

std::vector<std::string> FakeMailServer::Mismatches() const {
    std::lock_guard lock(mutex_);
    return mismatches_;
}

// ---- full backlog ----

FullBacklogPort::FullBacklogPort() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || fillerFd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A queue of one, taken by the filler and never accepted: later SYNs are dropped.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 0) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    if (::connect(fillerFd_, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    port_ = ntohs(address.sin_port);
}

FullBacklogPort::~FullBacklogPort() {
    if (fillerFd_ >= 0) ::close(fillerFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
}
