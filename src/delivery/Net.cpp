/*
 * Implements the SMTP and POP3 client behind TNetModule. The setters fill one TMailMessage, which
 * the message writer streams out later. The connection code opens non-blocking sockets, can wrap
 * them in TLS through OpenSSL, and trades commands for replies. TLinkIo does all the I/O of one
 * link through poll with a deadline, and it also watches a cancel pipe, so Cancel() from another
 * thread ends any wait. TNetConnectionState holds both links, the TLS context and that pipe.
 * ConnectSmtp must come before SendMessage, which logs in when a login is due, sends the envelope
 * (pipelined when offered, possibly sent ahead after the previous mail's final period) and streams
 * the message through a buffered sink.
 */
#include "delivery/Net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "shell/Codec.h"
#include "shell/StringTable.h"

namespace {

// A name with any byte above 0x7F (a double-byte character, or a
// half-width kana) cannot go into a Japanese mail's header as it is.
bool HasEightBitByte(std::string_view text) {
    // Each byte is read as unsigned char, so bytes 0x80 to 0xFF compare above 0x7F; a signed char
    // would make them negative and they would never match.
    for (unsigned char c : text) {
        if (c > 0x7F) return true;
    }
    return false;
}

}  // namespace

// The values are only stored here. SetSmtpServer copies them into the HELO name and the X-Mailer
// text, so a new agent shows only after the next SetSmtpServer.
void TNetModule::SetAgent(const std::string& productName, const std::string& productVersion) {
    productName_ = productName;
    productVersion_ = productVersion;
}

void TNetModule::SetSmtpServer(const std::string& host, const std::string& user,
                               const std::string& password) {
    smtpHost_ = host;
    smtpUser_ = user;
    smtpPassword_ = password;
    // EHLO and HELO carry the product name alone, while the mailer name adds a space and the
    // version: name "X" and version "2" give "X 2".
    heloName_ = productName_;
    mailerName_ = productName_ + " " + productVersion_;
}

// ---- the message ----

void TNetModule::ResetMessage() {
    // Clearing the whole message drops recipients, parts, the date and every extra header,
    // including a Message-ID and X-Mailer set before. The charset follows the character mode at
    // the moment of the reset, so a mode change only shows after another ResetMessage.
    message_ = TMailMessage{};
    message_.charset = IsJapaneseMode() ? "iso-2022-jp" : "us-ascii";
}

void TNetModule::SetSender(const std::string& address, const std::string& name) {
    // Address and name both pass through SingleLineText before they reach the header and MAIL
    // FROM; an empty name stays empty instead of being filtered.
    message_.senderAddress = SingleLineText(address);
    message_.senderName = name.empty() ? std::string() : SingleLineText(name);
}

void TNetModule::SetSubject(const std::string& subject) { message_.subject = subject; }

bool TNetModule::AddRecipient(TRecipientKind list, const std::string& address) {
    // An address that fails IsEnvelopeSafe goes into no list, and the caller only learns of it
    // from the false result. The order of adding is the order of the RCPT commands, because
    // EnvelopeOf joins To, then Cc, then Bcc.
    if (!IsEnvelopeSafe(address)) return false;
    switch (list) {
        case TRecipientKind::To:
            message_.to.push_back(address);
            break;
        case TRecipientKind::Cc:
            message_.cc.push_back(address);
            break;
        case TRecipientKind::Bcc:
            message_.bcc.push_back(address);
            break;
    }
    return true;
}

void TNetModule::SetContentType(const std::string& contentType) { message_.contentType = contentType; }

void TNetModule::SetTransferEncoding(const std::string& transferEncoding) {
    message_.transferEncoding = transferEncoding;
}

void TNetModule::SetPlainBody(std::vector<std::string> lines) {
    // The lines arrive by value, so they are converted in place before the message keeps them.
    // This call also sets the content type and transfer encoding, which overwrites any earlier
    // SetContentType or SetTransferEncoding; to change those, call the setters after it.
    if (IsJapaneseMode()) SjisToJisLines(lines);
    message_.body = std::move(lines);
    message_.contentType = "text/plain";
    message_.transferEncoding = IsJapaneseMode() ? "7bit" : "quoted-printable";
}

void TNetModule::AddTextPart(std::vector<std::string> lines) {
    TMailPart part;
    // Each text part names its charset in its own content type, matching the charset that
    // ResetMessage chose for the same mode.
    if (IsJapaneseMode()) SjisToJisLines(lines);
    part.lines = std::move(lines);
    part.contentType =
        IsJapaneseMode() ? "text/plain;charset=\"iso-2022-jp\"" : "text/plain;charset=\"us-ascii\"";
    part.transferEncoding = IsJapaneseMode() ? "7bit" : "quoted-printable";
    message_.parts.push_back(std::move(part));
}

// The HTML part comes first, then one inline file part for each path, in the given order. Each
// file part gets a Content-ID made of the file name in angle brackets, so the HTML can refer to
// the file by that name.
void TNetModule::AddHtmlPart(std::vector<std::string> lines, const std::vector<std::string>& inlinePaths) {
    TMailPart part;
    if (IsJapaneseMode()) SjisToJisLines(lines);
    part.lines = std::move(lines);
    part.contentType =
        IsJapaneseMode() ? "text/html;charset=\"iso-2022-jp\"" : "text/html;charset=\"us-ascii\"";
    part.transferEncoding = IsJapaneseMode() ? "7bit" : "quoted-printable";
    message_.parts.push_back(std::move(part));
    for (const std::string& path : inlinePaths) {
        TMailPart file = FilePart(path, "inline");
        std::string name = FileNameOfPath(path);
        // Only in Japanese mode, and only when the name has a byte above 0x7F, does the name go
        // through EncodeJisWord first. An ASCII name, or any name in English mode, is used
        // unchanged.
        if (IsJapaneseMode() && HasEightBitByte(name)) name = EncodeJisWord(name);
        file.extraHeaders.emplace_back("Content-ID", "<" + name + ">");
        message_.parts.push_back(std::move(file));
    }
}

void TNetModule::AddAttachments(const std::vector<std::string>& paths) {
    // Attachments get an empty disposition, while HTML inline files get "inline". Each part is
    // appended after the parts already in the message.
    for (const std::string& path : paths) message_.parts.push_back(FilePart(path, ""));
}

TMailPart TNetModule::FilePart(const std::string& path, const std::string& disposition) const {
    // The part is only described here: the file is read when the message is checked or written. So
    // a missing or unreadable file shows up in CheckMessageFiles or WriteMessage, not in this
    // call. The content type is chosen from the file name alone.
    TMailPart part;
    part.isFile = true;
    part.filePath = path;
    part.contentType = ContentTypeForFile(FileNameOfPath(path));
    part.transferEncoding = "base64";
    part.disposition = disposition;
    return part;
}

// The message keeps the raw time for the writer; the caller gets the preview text of that same
// time.
std::string TNetModule::SetMessageDate(const TClockTime& t) {
    message_.date = t;
    return FormatPreviewDate(t);
}

std::string TNetModule::MakeMessageId(const TClockTime& t) {
    // The stamp is 18 digits and a period: four for the year, two each for month, day, hour,
    // minute and second, and four for the millisecond. After it come the uppercase MD5 hex of the
    // SMTP user ID, "@" and the server host without its port, so the header carries only a hash of
    // the user ID. AddExtraHeader replaces any Message-ID set before.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%04d.", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    std::string id = "<" + std::string(stamp) + Md5Hex(smtpUser_) + "@" + HostWithoutPort(smtpHost_) + ">";
    AddExtraHeader("Message-ID", id);
    return id;
}

void TNetModule::AddExtraHeader(const std::string& name, const std::string& value) {
    // Header names compare without regard to case, so setting "message-id" replaces an existing
    // "Message-ID" in place and keeps its position. A new name is added at the end.
    for (auto& [n, v] : message_.extraHeaders) {
        if (EqualsIgnoringCase(n, name)) {
            v = value;
            return;
        }
    }
    message_.extraHeaders.emplace_back(name, value);
}

int TNetModule::CheckMessageFiles(std::string* problem) const { return CheckMailFiles(message_, problem); }

// headerCharset_ is fixed when the module is built, so header encoding does not follow later mode
// changes the way the body charset does.
int TNetModule::WriteMessage(TByteSink& sink, bool dotStuffing, std::string* problem) const {
    return WriteMailMessage(message_, headerCharset_, sink, dotStuffing, problem);
}

std::string HostWithoutPort(const std::string& server) {
    // A bracketed IPv6 host keeps its brackets: "[::1]:25" gives "[::1]". A bracket that never
    // closes leaves the text unchanged.
    if (!server.empty() && server[0] == '[') {
        std::size_t close = server.find(']');
        return close == std::string::npos ? server : server.substr(0, close + 1);
    }
    std::size_t colon = server.find(':');
    // Only a single colon marks a port: "host:587" gives "host", while "::1", with two colons, is
    // an unbracketed IPv6 address and is returned whole.
    if (colon == std::string::npos || server.find(':', colon + 1) != std::string::npos) return server;
    return server.substr(0, colon);
}

std::string Md5Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string hex;
    // If the digest fails, the result is empty, so a Message-ID would simply lack the hash part.
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return hex;
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Two uppercase hex characters per digest byte, high nibble first, which makes 32 characters
    // for MD5.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// ---- the connection ----

namespace {

using Clock = std::chrono::steady_clock;

// A longer line is a protocol failure (TooLong) and is never held in memory whole.
constexpr std::size_t kMaxReplyLine = 64 * 1024;     // one reply line, line end included
// Counted over all the lines of one reply, two bytes per line end included, so a server cannot
// grow one multi-line reply without limit.
constexpr std::size_t kMaxReplyTotal = 1024 * 1024;  // one whole (multi-line) reply
// TSocketSink gathers the message into blocks of this size, and each block goes to WriteAll with
// the data-block time-out.
constexpr std::size_t kSendBufferSize = 64 * 1024;   // the message is written in blocks of this size

// Why a network step failed.
enum class TFail {
    None,
    Socket,     // the operating system reported an error
    Closed,     // the server closed or reset the connection
    Timeout,    // a time-out expired
    Cancelled,  // Cancel() was called
    Protocol,   // the server's bytes are not a reply
    Reply,      // the server answered with an unexpected reply
    Unsafe,     // a command would have held a line break; nothing was sent
    Security,   // TLS could not be had: not offered, handshake failed, certificate refused
};

// One parsed server reply.
struct TReply {
    int code = 0;
    // Each line's text is what follows the code and its separator. For "250-a" then "250 b", text
    // is "a", CR LF, "b", and lines holds both.
    std::string text;  // the lines' texts after the code, joined by CR LF
    std::vector<std::string> lines;
};

std::string ErrnoText(int error) {
    char buffer[256];
    // The returned pointer is used directly, as with the GNU form of strerror_r, which may return
    // a static string instead of filling the buffer.
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

bool IsCloseErrno(int error) {
    // These errno values mean the peer reset or closed the connection. They map to TFail::Closed
    // rather than Socket, so SendMessage reports kSendServerClosed instead of kSendSocketError.
    return error == ECONNRESET || error == EPIPE || error == ECONNABORTED || error == ESHUTDOWN;
}

std::string Printable(std::string_view text, std::size_t limit = 80) {
    std::string out;
    for (char c : text.substr(0, std::min(limit, text.size()))) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control bytes and DEL become '?', so a server line shown in a log or message cannot
        // break lines: "220\r" shows as "220?". Text past the limit is cut and "..." is added.
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    if (text.size() > limit) out += "...";
    return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// getaddrinfo on its own thread, so that a slow name server does not hold
// off Cancel() or the connect time-out. The state outlives an abandoned wait.
struct TResolveJob {
    std::string host;
    std::string port;
    // Both the lookup thread and the waiter own the job through a shared_ptr. When the waiter
    // gives up on a time-out or cancel, the detached thread still holds its copy, and the
    // destructor frees the addresses and closes the pipe when the last owner goes.
    std::mutex mutex;  // guards rc, error and result between the lookup thread and the waiter
    int rc = 0;
    int error = 0;
    addrinfo* result = nullptr;
    // The lookup thread writes one byte to the write end when it is done; the waiter polls the
    // read end with its deadline and the cancel pipe.
    int pipe[2] = {-1, -1};
    ~TResolveJob() {
        if (result) freeaddrinfo(result);
        if (pipe[0] >= 0) ::close(pipe[0]);
        if (pipe[1] >= 0) ::close(pipe[1]);
    }
};

// AF_UNSPEC asks for IPv4 and IPv6 addresses alike, and Open then tries them in the order
// getaddrinfo returns them.
addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

// A socket BIO that writes with MSG_NOSIGNAL: a server that closes under a
// TLS write must give an error, not a SIGPIPE that ends the process.
int BioFd(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// EAGAIN, EWOULDBLOCK and EINTR set the retry flag, so SSL_get_error reports WANT_WRITE and the
// TLS loops poll and call again. Any other error returns -1 with errno left for TlsFailure to
// read.
int BioWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    ssize_t n = ::send(BioFd(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

// A zero from recv (the peer closed) goes back to OpenSSL unchanged, which then reports a zero
// return or a syscall error with errno 0; TlsFailure treats both as Closed.
int BioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    ssize_t n = ::recv(BioFd(bio), data, static_cast<std::size_t>(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

// Flush is the only control that reports success. Every other control, close handling included,
// returns 0.
long BioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Without the init flag set, OpenSSL would refuse to read or write through the BIO.
int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO* NewSocketBio(int fd) {
    // The method is built once, on the first call, as a function-local static. It has no destroy
    // callback, so freeing the BIO through SSL_free leaves the descriptor for TLink::Close to
    // close.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pelvane socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioCtrl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    BIO* bio = BIO_new(method);
    // The descriptor travels in the BIO's data pointer, and BioFd converts it back for every read
    // and write.
    if (bio) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    return bio;
}

// Why a certificate was refused, in the words the log and the outcome show.
std::string CertificateProblem(long result, const std::string& host) {
    std::string why;
    // Expiry, host mismatch and untrusted issuer get plain wording. Any other verification result
    // falls back to OpenSSL's own text for that code.
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            why = "the certificate has expired";
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            why = "the certificate is not valid yet";
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            why = "wrong host: the certificate is not made out to \"" + host + "\"";
            break;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            why = "unknown issuer: the certificate was not issued by an authority this system trusts";
            break;
        default:
            why = X509_verify_cert_error_string(result);
            break;
    }
    return "The server's certificate was refused (" + why + ").";
}

std::string OpenSslErrorText() {
    // ERR_get_error takes the oldest queued error off the queue, so only that one is shown. An
    // empty queue gives an empty text, which callers then replace with their own wording.
    unsigned long error = ERR_get_error();
    if (error == 0) return std::string();
    char buffer[256];
    ERR_error_string_n(error, buffer, sizeof buffer);
    return buffer;
}

// StartTls uses this to choose between checking an IP address in the certificate and checking a
// host name with SNI.
bool IsIpAddress(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

// The sockets of the module and what Cancel() needs to reach them.
struct TNetConnectionState {
    TNetConnectionState() {
        // If the pipe cannot be made, both ends stay -1. Wait then polls only the socket, and
        // Cancel relies on the flag and on shutting the sockets down.
        if (::pipe2(cancelPipe, O_NONBLOCK | O_CLOEXEC) != 0) cancelPipe[0] = cancelPipe[1] = -1;
    }
    ~TNetConnectionState() {
        // The links close without QUIT or a TLS close_notify. Freeing the context last matters,
        // because each SSL session refers to it.
        smtp.Close(*this);
        pop.Close(*this);
        if (ctx) SSL_CTX_free(ctx);
        if (cancelPipe[0] >= 0) ::close(cancelPipe[0]);
        if (cancelPipe[1] >= 0) ::close(cancelPipe[1]);
    }

    // One TCP connection with its read buffer and, once TLS is up, its session.
    struct TLink {
        // -1 when closed. It is written only under fdMutex, so Cancel() always reads a descriptor
        // that this link still owns.
        int fd = -1;
        SSL* ssl = nullptr;
        std::string in;
        // Bytes before inPos have already been returned as lines. ReadLine erases them only when
        // it needs more input, so reading a line does not move memory every time.
        std::size_t inPos = 0;

        bool IsOpen() const { return fd >= 0; }
        void Close(TNetConnectionState& state) {
            // The lock keeps Cancel() from calling shutdown on this number between close and a
            // reuse of the number by another socket.
            std::lock_guard lock(state.fdMutex);
            // No close_notify: the socket goes anyway, and a server that
            // stopped reading must not hold the worker here.
            if (ssl) SSL_free(ssl);
            ssl = nullptr;
            if (fd >= 0) ::close(fd);
            fd = -1;
            in.clear();
            inPos = 0;
        }
    };

    // The client context, made at the first TLS connection: the system's
    // trust store (SSL_CERT_FILE / SSL_CERT_DIR when set), peer verification,
    // TLS 1.2 at least.
    SSL_CTX* Context(std::string& detail) {
        // The context is cached for every later connection. A failure leaves ctx null, so the next
        // TLS connection tries again.
        if (ctx) return ctx;
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (made == nullptr) {
            detail = "cannot set up TLS";
            return nullptr;
        }
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        // Partial writes let SSL_write return after part of the data, and TlsWriteAll loops over
        // the rest. A moving write buffer allows a retried write to come from a different address.
        SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_set_default_verify_paths(made) != 1) {
            SSL_CTX_free(made);
            detail = "cannot load the system's trusted certificates";
            return nullptr;
        }
        ctx = made;
        return ctx;
    }

    SSL_CTX* ctx = nullptr;
    int cancelPipe[2] = {-1, -1};
    // Guards the fd values against Cancel() shutting down a descriptor that
    // the worker closes (and the system reuses) at the same moment.
    std::mutex fdMutex;
    TLink smtp;
    TLink pop;
};

namespace {

// The I/O of one link, with the module's cancel state and wait hook.
class TLinkIo {
public:
    TLinkIo(TNetConnectionState& state, TNetConnectionState::TLink& link, const std::atomic<bool>& cancelled,
            const std::function<void(TNetWait)>& hook)
        : state_(state), link_(link), cancelled_(cancelled), hook_(hook) {}

    // Waits until `fd` is ready for `events`, the deadline passes or Cancel() comes.
    TFail Wait(int fd, short events, Clock::time_point deadline, TNetWait what, std::string& detail) {
        // The hook is called once per wait, with the kind of wait, before the first poll. It is
        // not called on every loop.
        if (cancelled_.load()) return Cancelled(detail);
        if (hook_) hook_(what);
        for (;;) {
            if (cancelled_.load()) return Cancelled(detail);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                detail = "timed out";
                return TFail::Timeout;
            }
            pollfd fds[2] = {{fd, events, 0}, {state_.cancelPipe[0], POLLIN, 0}};
            // One millisecond is added so a poll does not end just before the deadline and spin.
            // The wait is capped at one hour to fit poll's int; the loop then checks the deadline
            // again.
            int wait = static_cast<int>(std::min<long long>(left.count() + 1, 1000LL * 60 * 60));
            int n = ::poll(fds, state_.cancelPipe[0] >= 0 ? 2 : 1, wait);
            if (n < 0) {
                if (errno == EINTR) continue;
                detail = ErrnoText(errno);
                return TFail::Socket;
            }
            if (cancelled_.load()) return Cancelled(detail);
            // The socket is checked first. A cancel raises the flag before it writes the pipe, so
            // the flag check just above already catches a real cancel.
            if (n > 0 && fds[0].revents != 0) return TFail::None;
            if (n > 0 && fds[1].revents != 0) {
                // A wake-up left over from a Cancel() that ResetCancel() ended.
                char drain[64];
                // The pipe is non-blocking, so draining stops as soon as it is empty, and the loop
                // polls again.
                while (::read(state_.cancelPipe[0], drain, sizeof drain) > 0) {
                }
            }
        }
    }

    // Resolves and connects `host`:`port`, trying every address in turn
    // within the connect time-out.
    TFail Open(const std::string& host, int port, std::chrono::milliseconds timeout, std::string& detail) {
        // Any earlier connection on this link is closed first, so a reconnect never leaks the old
        // socket or TLS session.
        link_.Close(state_);
        if (cancelled_.load()) return Cancelled(detail);
        const Clock::time_point deadline = Clock::now() + timeout;
        const std::string where = host + " port " + std::to_string(port);

        auto job = std::make_shared<TResolveJob>();
        job->host = host;
        job->port = std::to_string(port);
        addrinfo numeric = StreamHints(AI_NUMERICHOST | AI_NUMERICSERV);
        // A numeric address resolves here at once with no lookup. Only EAI_NONAME, a real host
        // name, goes to the lookup thread and its cancellable wait.
        job->rc = ::getaddrinfo(host.c_str(), job->port.c_str(), &numeric, &job->result);
        job->error = errno;
        // The result is cleared so that only the lookup thread's list is kept and freed.
        if (job->rc == EAI_NONAME) {
            job->result = nullptr;
            TFail fail = ResolveByName(job, deadline, detail);
            if (fail != TFail::None) return fail;
        }
        // Once the pipe byte is seen, the thread has already unlocked. Taking the lock still makes
        // its rc, errno and result visible to this thread.
        std::lock_guard resolved(job->mutex);
        if (job->rc != 0 || job->result == nullptr) {
            detail = "Cannot resolve the server name \"" + host + "\": " +
                     (job->rc == EAI_SYSTEM ? ErrnoText(job->error) : std::string(gai_strerror(job->rc)));
            return TFail::Socket;
        }

        std::string lastProblem = "no address";
        // Addresses are tried in order under one shared deadline, so a slow first address uses up
        // time that later addresses would need.
        for (addrinfo* ai = job->result; ai != nullptr; ai = ai->ai_next) {
            int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) {
                lastProblem = ErrnoText(errno);
                continue;
            }
            {
                std::lock_guard lock(state_.fdMutex);
                // The descriptor is published before connect, so a Cancel() during the connect can
                // shut it down and wake the wait.
                link_.fd = fd;
            }
            // Commands go out whole in one write and the message in large
            // blocks: nothing is gained by holding small segments back.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
            // A non-blocking connect reports EINPROGRESS. Completion shows as POLLOUT, and
            // SO_ERROR then says whether it worked.
            if (rc != 0 && errno == EINPROGRESS) {
                std::string waitDetail;
                TFail fail = Wait(fd, POLLOUT, deadline, TNetWait::Connect, waitDetail);
                if (fail == TFail::Cancelled || fail == TFail::Timeout) {
                    link_.Close(state_);
                    detail = fail == TFail::Timeout ? "Timed out connecting to " + where : waitDetail;
                    return fail;
                }
                int error = 0;
                socklen_t length = sizeof error;
                // A poll error that is neither a time-out nor a cancel counts as EIO for this
                // address, and the next address is tried.
                if (fail != TFail::None) {
                    error = EIO;
                } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
                rc = error == 0 ? 0 : -1;
                errno = error;
            }
            if (rc == 0) {
                // A cancel that comes just as the connect succeeds still ends the open, so no
                // socket is left behind after a cancel.
                if (cancelled_.load()) {
                    link_.Close(state_);
                    return Cancelled(detail);
                }
                return TFail::None;
            }
            lastProblem = ErrnoText(errno);
            link_.Close(state_);
            if (cancelled_.load()) return Cancelled(detail);
        }
        detail = "Cannot connect to " + where + ": " + lastProblem;
        return TFail::Socket;
    }

    // Writes all of `data`; each block that the system will not take at once
    // may wait up to `blockTimeout`.
    TFail WriteAll(std::string_view data, std::chrono::milliseconds blockTimeout, std::string& detail) {
        // The time-out applies to each wait for room, not to the whole write: a server that keeps
        // taking a little at a time keeps the write going.
        if (!link_.IsOpen()) {
            detail = "not connected";
            return TFail::Closed;
        }
        if (cancelled_.load()) return Cancelled(detail);
        if (link_.ssl) return TlsWriteAll(data, blockTimeout, detail);
        while (!data.empty()) {
            ssize_t n = ::send(link_.fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                TFail fail = Wait(link_.fd, POLLOUT, Clock::now() + blockTimeout, TNetWait::Write, detail);
                if (fail == TFail::Timeout) detail = "timed out writing to the server";
                if (fail != TFail::None) return fail;
                continue;
            }
            // A send that returns 0 with data still to go has no errno of its own and is reported
            // as EIO.
            return SocketFailure(n < 0 ? errno : EIO, detail);
        }
        return TFail::None;
    }

    // One line without its line end (CR LF or LF). Lines longer than
    // kMaxReplyLine are a protocol failure, never kept in memory whole.
    TFail ReadLine(std::string& line, Clock::time_point deadline, std::string& detail) {
        if (!link_.IsOpen()) {
            detail = "not connected";
            return TFail::Closed;
        }
        for (;;) {
            std::size_t end = link_.in.find('\n', link_.inPos);
            if (end != std::string::npos) {
                // The limit includes the LF. A line of 65,536 bytes with its LF is accepted, and
                // one byte more is a protocol failure.
                if (end - link_.inPos + 1 > kMaxReplyLine) return TooLong(detail);
                line.assign(link_.in, link_.inPos, end - link_.inPos);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                link_.inPos = end + 1;
                // When the buffer is fully consumed it is emptied at once, so the next recv
                // appends from the start.
                if (link_.inPos == link_.in.size()) {
                    link_.in.clear();
                    link_.inPos = 0;
                }
                return TFail::None;
            }
            // 64 KiB buffered with no line end means the line is already too long, so the read
            // stops before the buffer grows further.
            if (link_.in.size() - link_.inPos >= kMaxReplyLine) return TooLong(detail);
            if (link_.inPos > 0) {
                link_.in.erase(0, link_.inPos);
                link_.inPos = 0;
            }
            if (cancelled_.load()) return Cancelled(detail);
            if (link_.ssl) {
                TFail fail = TlsReadSome(deadline, detail);
                if (fail != TFail::None) return fail;
                continue;
            }
            char buffer[16 * 1024];
            ssize_t n = ::recv(link_.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                link_.in.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // A zero read is a close. If a cancel shut the socket down, it is reported as a
            // cancel, not as the server closing.
            if (n == 0) {
                if (cancelled_.load()) return Cancelled(detail);
                detail = "the server closed the connection";
                return TFail::Closed;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                TFail fail = Wait(link_.fd, POLLIN, deadline, TNetWait::Reply, detail);
                if (fail != TFail::None) return fail;
                continue;
            }
            return SocketFailure(errno, detail);
        }
    }

    // A whole SMTP reply: "250-..." lines up to the one with a blank (or
    // nothing) after the code.
    TFail ReadSmtpReply(TReply& reply, Clock::time_point deadline, std::string& detail) {
        reply = TReply{};
        std::size_t total = 0;
        for (;;) {
            std::string line;
            TFail fail = ReadLine(line, deadline, detail);
            if (fail != TFail::None) return fail;
            // Each line counts two bytes for its line end even when the server sent only LF, so
            // the total is an upper bound.
            total += line.size() + 2;
            if (total > kMaxReplyTotal) {
                detail = "the server's reply is longer than " + std::to_string(kMaxReplyTotal) + " bytes";
                return TFail::Protocol;
            }
            bool digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                          std::isdigit(static_cast<unsigned char>(line[1])) &&
                          std::isdigit(static_cast<unsigned char>(line[2]));
            // A three-character line short-circuits, so the fourth character is read only when it
            // exists. "250" on its own ends a reply.
            bool separator = line.size() == 3 || line[3] == ' ' || line[3] == '-';
            int code = digits ? std::stoi(line.substr(0, 3)) : 0;
            if (!digits || !separator || !IsServerReplyCode(code)) {
                detail = "the server sent no valid reply: \"" + Printable(line) + "\"";
                return TFail::Protocol;
            }
            // The reply's code is taken from the first line. The codes of later lines are checked
            // for form only, not for matching the first.
            if (reply.lines.empty()) reply.code = code;
            std::string text = line.size() > 4 ? line.substr(4) : std::string();
            // A CR LF goes before the text of every line after the first, even when earlier texts
            // were empty, so the joined text keeps the line count.
            if (!reply.text.empty() || !reply.lines.empty()) reply.text += "\r\n";
            reply.text += text;
            reply.lines.push_back(std::move(text));
            // A space, or nothing, after the code marks the last line. A hyphen means more lines
            // follow.
            if (line.size() == 3 || line[3] == ' ') return TFail::None;
        }
    }

    // Bytes the server sent ahead of a reply not yet asked for. Whatever
    // came after the STARTTLS / STLS go-ahead in clear is dropped: only what
    // arrives inside TLS may count.
    void DropBuffered() {
        // Dropping these bytes keeps anything injected in clear before the handshake from being
        // read as a reply inside TLS.
        link_.in.clear();
        link_.inPos = 0;
    }

    // Negotiates TLS on the open link and verifies the server's certificate
    // for `host` (SNI, host name or IP address, trust store, dates).
    TFail StartTls(const std::string& host, Clock::time_point deadline, std::string& detail) {
        // The context is made on the first TLS connection. Failing to load the trust store is a
        // Security failure, so no data goes out without TLS.
        SSL_CTX* ctx = state_.Context(detail);
        if (ctx == nullptr) return TFail::Security;
        SSL* ssl = SSL_new(ctx);
        BIO* bio = ssl ? NewSocketBio(link_.fd) : nullptr;
        if (bio == nullptr) {
            if (ssl) SSL_free(ssl);
            detail = "cannot set up TLS";
            return TFail::Security;
        }
        SSL_set_bio(ssl, bio, bio);
        // An IP address is checked against the certificate's IP entries, and no SNI is sent for
        // it. A host name gets SNI and a host-name check that rejects partial wildcards.
        if (IsIpAddress(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            SSL_set1_host(ssl, host.c_str());
        }
        {
            // The session is attached under fdMutex. From here on a failed handshake leaves it
            // with the link, and the caller's Close frees it.
            std::lock_guard lock(state_.fdMutex);
            link_.ssl = ssl;
        }
        for (;;) {
            // Errors and errno are cleared before each attempt, so the texts built below describe
            // this attempt only.
            ERR_clear_error();
            errno = 0;
            int rc = SSL_connect(ssl);
            if (rc == 1) return TFail::None;
            int error = SSL_get_error(ssl, rc);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                TFail fail = Wait(link_.fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline,
                                  TNetWait::Reply, detail);
                if (fail == TFail::Timeout) detail = "timed out negotiating TLS with the server";
                if (fail != TFail::None) return fail;
                continue;
            }
            if (cancelled_.load()) return Cancelled(detail);
            // The certificate result is checked before OpenSSL's error queue, so a refused
            // certificate gets its specific reason rather than a generic handshake error.
            long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK) {
                detail = CertificateProblem(verify, host);
                return TFail::Security;
            }
            std::string why = OpenSslErrorText();
            // With an empty error queue, a syscall error with errno set uses errno's text. With
            // neither, the handshake is taken to have ended because the server closed.
            if (why.empty() && error == SSL_ERROR_SYSCALL && errno != 0) why = ErrnoText(errno);
            if (why.empty()) why = "the server closed the connection";
            detail = "The TLS handshake with the server failed (" + why + ").";
            return TFail::Security;
        }
    }

private:
    TFail TlsFailure(int rc, std::string& detail) {
        if (cancelled_.load()) return Cancelled(detail);
        int error = SSL_get_error(link_.ssl, rc);
        // A clean TLS close, or a syscall error with errno 0 (end of stream) or a close errno,
        // counts as Closed, like an end of stream on a plain socket.
        if (error == SSL_ERROR_ZERO_RETURN ||
            (error == SSL_ERROR_SYSCALL && (errno == 0 || IsCloseErrno(errno)))) {
            detail = "the server closed the connection";
            return TFail::Closed;
        }
        if (error == SSL_ERROR_SYSCALL) return SocketFailure(errno, detail);
        std::string why = OpenSslErrorText();
        detail = "TLS error" + (why.empty() ? std::string() : ": " + why);
        return TFail::Socket;
    }

    // Appends what the TLS session has for us to the read buffer.
    TFail TlsReadSome(Clock::time_point deadline, std::string& detail) {
        for (;;) {
            if (cancelled_.load()) return Cancelled(detail);
            char buffer[16 * 1024];
            ERR_clear_error();
            errno = 0;
            int n = SSL_read(link_.ssl, buffer, sizeof buffer);
            // It returns after the first chunk. ReadLine calls again until a line end is buffered
            // or the deadline passes.
            if (n > 0) {
                link_.in.append(buffer, static_cast<std::size_t>(n));
                return TFail::None;
            }
            int error = SSL_get_error(link_.ssl, n);
            // A read can also need a write during the handshake or key updates, so either
            // condition waits on the matching poll event.
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                TFail fail = Wait(link_.fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline,
                                  TNetWait::Reply, detail);
                if (fail != TFail::None) return fail;
                continue;
            }
            return TlsFailure(n, detail);
        }
    }

    TFail TlsWriteAll(std::string_view data, std::chrono::milliseconds blockTimeout, std::string& detail) {
        while (!data.empty()) {
            if (cancelled_.load()) return Cancelled(detail);
            ERR_clear_error();
            errno = 0;
            // Each call is capped at 2^30 bytes so the size fits SSL_write's int. With partial
            // writes enabled, the loop sends the rest.
            int size = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30));
            int n = SSL_write(link_.ssl, data.data(), size);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            int error = SSL_get_error(link_.ssl, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                TFail fail = Wait(link_.fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                                  Clock::now() + blockTimeout, TNetWait::Write, detail);
                if (fail == TFail::Timeout) detail = "timed out writing to the server";
                if (fail != TFail::None) return fail;
                continue;
            }
            return TlsFailure(n, detail);
        }
        return TFail::None;
    }

    TFail Cancelled(std::string& detail) {
        detail = "cancelled";
        return TFail::Cancelled;
    }
    TFail TooLong(std::string& detail) {
        detail = "the server sent a line longer than " + std::to_string(kMaxReplyLine) + " bytes";
        return TFail::Protocol;
    }
    TFail SocketFailure(int error, std::string& detail) {
        if (cancelled_.load()) return Cancelled(detail);
        detail = ErrnoText(error);
        return IsCloseErrno(error) ? TFail::Closed : TFail::Socket;
    }

    TFail ResolveByName(const std::shared_ptr<TResolveJob>& job, Clock::time_point deadline,
                        std::string& detail) {
        // The pipe belongs to the job, not to this call, so it stays valid for the thread's write
        // even after this wait is abandoned.
        if (::pipe2(job->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            detail = ErrnoText(errno);
            return TFail::Socket;
        }
        try {
            // The thread holds its own shared_ptr copy, so it can finish, store its result and
            // write the pipe after the waiter has returned on a time-out or cancel.
            std::thread([job] {
                addrinfo hints = StreamHints(AI_NUMERICSERV);
                addrinfo* result = nullptr;
                int rc = ::getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &result);
                {
                    std::lock_guard lock(job->mutex);
                    job->rc = rc;
                    // errno is read right after getaddrinfo, because it is only meaningful when rc
                    // is EAI_SYSTEM.
                    job->error = errno;
                    job->result = result;
                }
                char done = 1;
                [[maybe_unused]] ssize_t n = ::write(job->pipe[1], &done, 1);
            }).detach();
        } catch (...) {
            detail = "cannot start the name lookup";
            return TFail::Socket;
        }
        // Time-outs and cancels return at once. The lookup continues in the background and its
        // result is dropped with the job.
        TFail fail = Wait(job->pipe[0], POLLIN, deadline, TNetWait::Resolve, detail);
        if (fail == TFail::Timeout) detail = "Timed out looking up the server name \"" + job->host + "\"";
        return fail;
    }

    TNetConnectionState& state_;
    TNetConnectionState::TLink& link_;
    const std::atomic<bool>& cancelled_;
    const std::function<void(TNetWait)>& hook_;
};

// The message writer's sink on the SMTP connection: buffered, each block
// written within the data-block time-out. Remembers why it failed.
class TSocketSink : public TByteSink {
public:
    TSocketSink(TLinkIo& io, std::chrono::milliseconds blockTimeout) : io_(io), blockTimeout_(blockTimeout) {
        buffer_.reserve(kSendBufferSize);
    }
    bool Write(std::string_view bytes) override {
        // After the first failure every later write returns false without sending, so the message
        // writer stops at once and the failure stays the first one.
        if (fail_ != TFail::None) return false;
        while (!bytes.empty()) {
            std::size_t room = kSendBufferSize - buffer_.size();
            std::size_t take = std::min(room, bytes.size());
            buffer_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            // Only a full buffer is flushed here. The rest waits for the final write and the
            // explicit Flush in SendMessage.
            if (buffer_.size() == kSendBufferSize && !Flush()) return false;
        }
        return true;
    }
    bool Flush() {
        if (fail_ != TFail::None) return false;
        // The buffer is emptied whether or not the write worked; after a failure nothing more is
        // sent anyway.
        fail_ = io_.WriteAll(buffer_, blockTimeout_, detail_);
        buffer_.clear();
        return fail_ == TFail::None;
    }
    TFail Failure() const { return fail_; }
    const std::string& Detail() const { return detail_; }

private:
    TLinkIo& io_;
    std::chrono::milliseconds blockTimeout_;
    std::string buffer_;
    TFail fail_ = TFail::None;
    std::string detail_;
};

bool IsSafeCommand(std::string_view command) {
    // The view has length three, so the NUL counts too: a command holding CR, LF or NUL is refused
    // before anything is written.
    return command.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

// The agent name and version come from string-table entries 901 and 902. ResetMessage runs so the
// first message already has its charset.
TNetModule::TNetModule() : conn_(std::make_unique<TNetConnectionState>()), headerCharset_(HeaderCharset()) {
    SetAgent(LoadStr(901), LoadStr(902));
    ResetMessage();
}

TNetModule::~TNetModule() = default;

void TNetModule::SetPopServer(const std::string& host, const std::string& user, const std::string& password) {
    popHost_ = host;
    popUser_ = user;
    popPassword_ = password;
}

void TNetModule::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds command,
                             std::chrono::milliseconds data) {
    // The command time-out also covers the greeting and QUIT. The data time-out covers the reply
    // to DATA, each written block and the reply after the final period.
    timeouts_.connect = connect;
    timeouts_.greeting = command;
    timeouts_.command = command;
    timeouts_.quit = command;
    timeouts_.dataStart = data;
    timeouts_.dataBlock = data;
    timeouts_.dataEnd = data;
}

bool TNetModule::IsSmtpConnected() const { return conn_->smtp.IsOpen(); }
// A link counts as encrypted only while it is open and has a TLS session; after a close both are
// false.
bool TNetModule::IsSmtpEncrypted() const { return conn_->smtp.IsOpen() && conn_->smtp.ssl != nullptr; }

int SmtpDefaultPort(int security) {
    // STARTTLS defaults to port 587 and implicit TLS to 465; anything else uses kSmtpDefaultPort.
    // The setting is first normalised by ClampSecurity.
    switch (ClampSecurity(security)) {
        case kSecurityStartTls:
            return 587;
        case kSecurityTls:
            return 465;
        default:
            return kSmtpDefaultPort;
    }
}

// Only implicit TLS moves POP3 to port 995. STARTTLS (STLS) keeps the plain default port.
int PopDefaultPort(int security) { return ClampSecurity(security) == kSecurityTls ? 995 : kPopDefaultPort; }
bool TNetModule::IsPopConnected() const { return conn_->pop.IsOpen(); }

void TNetModule::Cancel() {
    // The flag is raised first, so a waiter woken by the pipe byte or by the shutdown already sees
    // it. It stays raised until ResetCancel, so later calls fail at once and no QUIT is sent.
    cancelled_.store(true);
    if (conn_->cancelPipe[1] >= 0) {
        char wake = 1;
        [[maybe_unused]] ssize_t n = ::write(conn_->cancelPipe[1], &wake, 1);
    }
    std::lock_guard lock(conn_->fdMutex);
    // Shutting the sockets down under fdMutex makes a blocked read or write return even when the
    // worker is not polling, and never hits a descriptor number that was closed and reused.
    if (conn_->smtp.fd >= 0) ::shutdown(conn_->smtp.fd, SHUT_RDWR);
    if (conn_->pop.fd >= 0) ::shutdown(conn_->pop.fd, SHUT_RDWR);
}

void TNetModule::ResetCancel() {
    // The flag is lowered before the pipe is drained. A byte that slips in after the drain is
    // removed later by Wait.
    cancelled_.store(false);
    if (conn_->cancelPipe[0] < 0) return;
    char drain[64];
    while (::read(conn_->cancelPipe[0], drain, sizeof drain) > 0) {
    }
}

namespace {

// Sends `command` and reads the SMTP reply to it within `timeout`.
TFail SmtpCommand(TLinkIo& io, const std::string& command, std::chrono::milliseconds timeout, TReply& reply,
                  std::string& detail) {
    if (!IsSafeCommand(command)) {
        detail = "a command holding a line break was not sent";
        return TFail::Unsafe;
    }
    // The command time-out limits each blocked write. The reply deadline starts only after the
    // command has gone out.
    TFail fail = io.WriteAll(command + "\r\n", timeout, detail);
    if (fail != TFail::None) return fail;
    fail = io.ReadSmtpReply(reply, Clock::now() + timeout, detail);
    // The message names the first four characters of the command, such as "MAIL" or "RCPT", so no
    // address or credential goes into it.
    if (fail == TFail::Timeout) detail = "timed out waiting for the reply to " + command.substr(0, 4);
    return fail;
}

// Sends a command and checks the reply code; an unexpected code is TFail::Reply.
TFail SmtpExpect(TLinkIo& io, const std::string& command, std::chrono::milliseconds timeout,
                 std::initializer_list<int> accepted, TReply& reply, std::string& detail) {
    TFail fail = SmtpCommand(io, command, timeout, reply, detail);
    if (fail != TFail::None) return fail;
    for (int code : accepted) {
        if (reply.code == code) return TFail::None;
    }
    // An unexpected code becomes detail in the form "550 text"; the caller still gets the whole
    // reply.
    detail = std::to_string(reply.code) + " " + reply.text;
    return TFail::Reply;
}

// One POP3 status line; "+OK" or TFail::Reply with the line in `detail`.
TFail PopExpectOk(TLinkIo& io, Clock::time_point deadline, std::string& line, std::string& detail) {
    TFail fail = io.ReadLine(line, deadline, detail);
    if (fail != TFail::None) return fail;
    // A POP3 status is "+OK" or "-ERR" at the start of the line. A -ERR line becomes detail as
    // sent, and anything else is a protocol failure.
    if (line.compare(0, 3, "+OK") == 0) return TFail::None;
    if (line.compare(0, 4, "-ERR") == 0) {
        detail = line;
        return TFail::Reply;
    }
    detail = "the server sent no valid POP3 reply: \"" + Printable(line) + "\"";
    return TFail::Protocol;
}

TFail PopCommand(TLinkIo& io, const std::string& command, std::chrono::milliseconds timeout,
                 std::string& line, std::string& detail) {
    // USER and PASS carry user data, so a line break in it is refused before anything goes out.
    if (!IsSafeCommand(command)) {
        detail = "a user name or password holding a line break was not sent";
        return TFail::Unsafe;
    }
    TFail fail = io.WriteAll(command + "\r\n", timeout, detail);
    if (fail != TFail::None) return fail;
    fail = PopExpectOk(io, Clock::now() + timeout, line, detail);
    if (fail == TFail::Timeout) detail = "timed out waiting for the reply to " + command.substr(0, 4);
    return fail;
}

// The envelope over a pipelining connection (RFC 2920): RSET (when
// `withRset`), MAIL, every RCPT and, for a mail with at most one recipient,
// DATA go out in one write; then their replies are read in order. A
// mail with more recipients sends DATA only after every RCPT was accepted,
// so that a recipient refused in the middle never lets the others get the
// mail: once DATA is answered 354 the transaction can only be given up by
// closing the connection.
struct TGroupStep {
    std::string command;
    std::vector<int> accepted;
    std::chrono::milliseconds timeout;
    // Used for RSET, whose reply is read to keep the group in step but never refuses the mail.
    bool anyReply = false;
};

struct TEnvelopeGroup {
    std::vector<TGroupStep> steps;
    bool dataInGroup = false;
    std::string wire;  // the commands as written, each with CR LF
};

// TFail::Unsafe (nothing made) when a command would hold a line break.
TFail MakeEnvelopeGroup(const TMailEnvelope& envelope, const TNetTimeouts& timeouts, bool withRset,
                        TEnvelopeGroup& group, std::string& detail) {
    group = TEnvelopeGroup{};
    if (withRset) group.steps.push_back({"RSET", {}, timeouts.command, true});
    group.steps.push_back({"MAIL FROM:<" + envelope.sender + ">", {250}, timeouts.command});
    for (const std::string& address : envelope.recipients)
        group.steps.push_back({"RCPT TO:<" + address + ">", {250, 251}, timeouts.command});
    // For one recipient DATA joins the group. For three, MAIL and the three RCPT commands go out
    // together, and DATA follows only after all three were accepted.
    group.dataInGroup = envelope.recipients.size() <= 1;
    if (group.dataInGroup) group.steps.push_back({"DATA", {354}, timeouts.dataStart});
    // The whole group is checked before any byte is built. One unsafe address discards the group
    // and nothing is sent.
    for (const TGroupStep& step : group.steps) {
        if (!IsSafeCommand(step.command)) {
            group = TEnvelopeGroup{};
            detail = "a command holding a line break was not sent";
            return TFail::Unsafe;
        }
        group.wire += step.command + "\r\n";
    }
    return TFail::None;
}

// Reads the replies to a group that is out, then sends DATA when it was not
// in the group. The result is exactly that of the commands one by one: the
// first unexpected reply (TFail::Reply with that reply) or the first failure
// of the connection. After an unexpected reply the remaining replies are
// still read, so the next mail starts in step; a DATA that got 354
// regardless (no recipient accepted) is ended by an empty message.
// `dropConnection` is set when the connection must be closed although the
// result is a reply.
TFail ReadEnvelopeReplies(TLinkIo& io, const TEnvelopeGroup& group, const TNetTimeouts& timeouts,
                          TReply& reply, std::string& detail, bool& dropConnection) {
    dropConnection = false;
    bool refused = false;
    bool recipientAccepted = false;
    bool dataStarted = false;
    TReply first;
    std::string firstDetail;
    // One reply is read per step, in order, each within its own time-out. The first unexpected
    // reply is kept, and reading continues so the connection stays in step.
    for (const TGroupStep& step : group.steps) {
        TReply answer;
        std::string readDetail;
        TFail f = io.ReadSmtpReply(answer, Clock::now() + step.timeout, readDetail);
        if (f == TFail::Timeout)
            readDetail = "timed out waiting for the reply to " + step.command.substr(0, 4);
        if (f != TFail::None) {
            // A connection failure before any refusal, or a cancel at any point, is returned as
            // such. After a refusal, later failures do not hide the refusal.
            if (!refused || f == TFail::Cancelled) {
                detail = readDetail;
                return f;
            }
            // The refusal stands; a connection that no longer answers in
            // step is closed. One the server closed stays as a refusal
            // without pipelining would leave it.
            if (f != TFail::Closed) dropConnection = true;
            reply = first;
            detail = firstDetail;
            return TFail::Reply;
        }
        bool expected = step.anyReply || std::find(step.accepted.begin(), step.accepted.end(), answer.code) !=
                                             step.accepted.end();
        if (expected && step.command.compare(0, 4, "RCPT") == 0) recipientAccepted = true;
        if (step.command == "DATA" && answer.code == 354) dataStarted = true;
        if (!expected && !refused) {
            refused = true;
            first = answer;
            firstDetail = std::to_string(answer.code) + " " + answer.text;
        }
    }
    if (refused) {
        // If DATA got 354 although a step was refused and a recipient was accepted, ending the
        // data would deliver to only part of the recipients, so the connection must go. If no
        // recipient was accepted, an empty message with the final period ends the transaction.
        if (dataStarted) {
            if (recipientAccepted) {
                dropConnection = true;
            } else {
                TReply ignored;
                std::string ignoredDetail;
                TFail f = io.WriteAll(".\r\n", timeouts.dataBlock, ignoredDetail);
                if (f == TFail::None)
                    f = io.ReadSmtpReply(ignored, Clock::now() + timeouts.dataEnd, ignoredDetail);
                // A close by the server after the empty message is accepted as is. Any other
                // failure there leaves the connection out of step, so it is dropped.
                if (f != TFail::None && f != TFail::Closed) dropConnection = true;
            }
        }
        reply = first;
        detail = firstDetail;
        return TFail::Reply;
    }
    // For several recipients, DATA is sent only now, after every RCPT in the group was accepted.
    if (!group.dataInGroup) return SmtpExpect(io, "DATA", timeouts.dataStart, {354}, reply, detail);
    return TFail::None;
}

TFail SendEnvelopeGroup(TLinkIo& io, const TMailEnvelope& envelope, const TNetTimeouts& timeouts,
                        bool withRset, TReply& reply, std::string& detail, bool& dropConnection) {
    dropConnection = false;
    TEnvelopeGroup group;
    TFail f = MakeEnvelopeGroup(envelope, timeouts, withRset, group, detail);
    // All commands of the group go out in one WriteAll before any reply is read.
    if (f == TFail::None) f = io.WriteAll(group.wire, timeouts.command, detail);
    if (f != TFail::None) return f;
    return ReadEnvelopeReplies(io, group, timeouts, reply, detail, dropConnection);
}

}  // namespace

bool TNetModule::ConnectSmtp() {
    lastError_.clear();
    failureDetail_.clear();
    // With no server name it returns false and sets no error text.
    if (smtpHost_.empty()) return false;
    // Any connection already open is ended first, with QUIT or by abandoning a group sent ahead,
    // and the capabilities are forgotten.
    DisconnectSmtp();
    mechanisms_.clear();
    pipelining_ = false;

    std::string host;
    int port = 0;
    std::string problem;
    if (!ParseServerAddress(smtpHost_, SmtpDefaultPort(smtpSecurity_), host, port, problem)) {
        lastError_ = failureDetail_ = problem;
        return false;
    }
    TLinkIo io(*conn_, conn_->smtp, cancelled_, waitHook_);
    // lastError_ gets the server's text for a refusal, a fixed text for a cancel, or the detail
    // otherwise; failureDetail_ always keeps the detail. Every failure closes the link and clears
    // the capabilities.
    auto fail = [&](TFail kind, const std::string& detail, const TReply* reply) {
        conn_->smtp.Close(*conn_);
        mechanisms_.clear();
        pipelining_ = false;
        failureDetail_ = detail;
        if (kind == TFail::Reply && reply != nullptr) {
            lastError_ = reply->text;
        } else if (kind == TFail::Cancelled) {
            lastError_ = "The connection was cancelled.";
        } else {
            lastError_ = detail;
        }
        return false;
    };

    std::string detail;
    TFail f = io.Open(host, port, timeouts_.connect, detail);
    if (f != TFail::None) return fail(f, detail, nullptr);
    // Implicit TLS starts before the greeting, so the greeting is read inside TLS.
    if (smtpSecurity_ == kSecurityTls) {
        f = io.StartTls(host, Clock::now() + timeouts_.greeting, detail);
        if (f != TFail::None) return fail(f, detail, nullptr);
    }

    TReply reply;
    f = io.ReadSmtpReply(reply, Clock::now() + timeouts_.greeting, detail);
    if (f == TFail::Timeout) detail = "timed out waiting for the server's greeting";
    if (f != TFail::None) return fail(f, detail, nullptr);
    if (reply.code != 220) return fail(TFail::Reply, std::to_string(reply.code) + " " + reply.text, &reply);

    // The EHLO reply code is not checked here. A code other than 250 leads to HELO below, or, with
    // STARTTLS, to the Security failure.
    f = SmtpCommand(io, "EHLO " + heloName_, timeouts_.command, reply, detail);
    if (f != TFail::None) return fail(f, detail, nullptr);
    if (smtpSecurity_ == kSecurityStartTls) {
        // Never on without TLS: a server (or something in between) that does
        // not offer it ends the connection before anything else is sent.
        bool offered = false;
        // STARTTLS counts as offered only in a 250 reply, as a whole line or a line starting
        // "STARTTLS ".
        if (reply.code == 250) {
            for (const std::string& line : reply.lines) {
                if (EqualsIgnoringCase(line, "STARTTLS") || StartsWithIgnoringCase(line, "STARTTLS "))
                    offered = true;
            }
        }
        if (!offered) {
            return fail(TFail::Security,
                        "The server does not offer STARTTLS; the connection was closed without sending the "
                        "user ID, the password or any mail.",
                        nullptr);
        }
        f = SmtpExpect(io, "STARTTLS", timeouts_.command, {220}, reply, detail);
        if (f != TFail::None) return fail(f, detail, &reply);
        // Clear text received after the go-ahead is dropped before the handshake.
        io.DropBuffered();
        f = io.StartTls(host, Clock::now() + timeouts_.command, detail);
        if (f != TFail::None) return fail(f, detail, nullptr);
        // The capabilities are asked for again inside TLS, and only this second reply is parsed
        // below.
        f = SmtpCommand(io, "EHLO " + heloName_, timeouts_.command, reply, detail);
        if (f != TFail::None) return fail(f, detail, nullptr);
    }
    // Capabilities come only from an EHLO reply with code 250. A line "AUTH PLAIN LOGIN" gives the
    // mechanisms PLAIN and LOGIN in that order; "AUTH=LOGIN" is read the same way.
    if (reply.code == 250) {
        for (const std::string& line : reply.lines) {
            if (EqualsIgnoringCase(line, "PIPELINING") || StartsWithIgnoringCase(line, "PIPELINING "))
                pipelining_ = true;
            if (!StartsWithIgnoringCase(line, "AUTH ") && !StartsWithIgnoringCase(line, "AUTH=")) continue;
            // Position 5 skips "AUTH " or "AUTH=". Names are split at spaces and '=', empty names
            // are skipped, and a name already listed is not added twice.
            std::size_t pos = 5;
            while (pos < line.size()) {
                std::size_t end = line.find_first_of(" =", pos);
                if (end == std::string::npos) end = line.size();
                std::string name = line.substr(pos, end - pos);
                if (!name.empty() &&
                    std::find(mechanisms_.begin(), mechanisms_.end(), name) == mechanisms_.end())
                    mechanisms_.push_back(name);
                pos = end + 1;
            }
        }
    } else {
        // After a HELO, PIPELINING and AUTH stay off, because no capability was learned.
        f = SmtpExpect(io, "HELO " + heloName_, timeouts_.command, {250}, reply, detail);
        if (f != TFail::None) return fail(f, detail, &reply);
    }

    authenticated_ = false;
    authKind_ = kAuthNone;
    // Without a user ID there is nothing to log in with: an empty name is
    // refused by every server that offers AUTH, so none is tried.
    auto offers = [&](const char* name) {
        return std::find(mechanisms_.begin(), mechanisms_.end(), name) != mechanisms_.end();
    };
    // When both are offered, LOGIN wins over PLAIN. No login happens here: SendMessage performs it
    // before the first envelope.
    if (!smtpUser_.empty()) {
        if (offers("LOGIN"))
            authKind_ = kAuthSmtpLogin;
        else if (offers("PLAIN"))
            authKind_ = kAuthSmtpPlain;
    }
    return true;
}

TMailEnvelope EnvelopeOf(const TMailMessage& message) {
    TMailEnvelope envelope;
    envelope.sender = message.senderAddress;
    // The order To, Cc, Bcc matches the RCPT order of the non-pipelined path, so envelopes built
    // here compare equal for the same message.
    for (const auto* list : {&message.to, &message.cc, &message.bcc})
        envelope.recipients.insert(envelope.recipients.end(), list->begin(), list->end());
    return envelope;
}

void TNetModule::CloseSmtp() {
    conn_->smtp.Close(*conn_);
    authenticated_ = false;
    mechanisms_.clear();
    pipelining_ = false;
    // No QUIT is sent, and the group sent ahead is forgotten, so the next SendMessage cannot
    // expect its replies.
    groupAhead_.reset();
}

void TNetModule::AbandonGroupAhead() {
    // The server may be in DATA by now: a QUIT would become message text and
    // a "." would send an empty mail. Its replies are read (so the close is
    // a plain one), each as soon as it comes, then the connection goes.
    if (groupAhead_ && conn_->smtp.IsOpen() && !cancelled_.load()) {
        // Only while the link is open and no cancel is raised. After a cancel the link closes at
        // once without reading.
        TLinkIo io(*conn_, conn_->smtp, cancelled_, waitHook_);
        TEnvelopeGroup group;
        std::string detail;
        if (MakeEnvelopeGroup(*groupAhead_, timeouts_, true, group, detail) == TFail::None) {
            // All replies share one QUIT deadline. Reading stops at the first failure, and the
            // connection is then closed either way.
            const Clock::time_point deadline = Clock::now() + timeouts_.quit;
            for (std::size_t i = 0; i < group.steps.size(); ++i) {
                TReply reply;
                if (io.ReadSmtpReply(reply, deadline, detail) != TFail::None) break;
            }
        }
    }
    CloseSmtp();
}

void TNetModule::DisconnectSmtp() {
    // The login state is cleared even when no link is open, so a new connection logs in again.
    authenticated_ = false;
    if (!conn_->smtp.IsOpen()) {
        groupAhead_.reset();
        return;
    }
    if (groupAhead_) {
        AbandonGroupAhead();
        return;
    }
    // After a cancel no QUIT is sent, because each step would fail at once on the raised flag.
    if (!cancelled_.load()) {
        TLinkIo io(*conn_, conn_->smtp, cancelled_, waitHook_);
        TReply reply;
        std::string detail;
        SmtpCommand(io, "QUIT", timeouts_.quit, reply, detail);
    }
    conn_->smtp.Close(*conn_);
    mechanisms_.clear();
    pipelining_ = false;
}

bool TNetModule::SendMessage(int* resultCode, const TMailEnvelope* next) {
    lastError_.clear();
    failureDetail_.clear();
    lastResult_ = kSendOk;
    authFailed_ = false;
    // Every exit sets lastResult_ and the optional out-parameter to the same code; the result is
    // true only for kSendOk.
    auto result = [&](int code) {
        lastResult_ = code;
        if (resultCode) *resultCode = code;
        return code == kSendOk;
    };
    // With no link, a group sent ahead is forgotten and the result is kSendNotConnected, with
    // nothing sent.
    if (!conn_->smtp.IsOpen()) {
        groupAhead_.reset();
        failureDetail_ = "not connected";
        return result(kSendNotConnected);
    }

    TLinkIo io(*conn_, conn_->smtp, cancelled_, waitHook_);
    // Maps a failed step to its result code; every class but a server reply
    // leaves the connection in an unknown state, so it is closed.
    auto failed = [&](TFail kind, const std::string& detail, const TReply& reply) {
        failureDetail_ = detail;
        int code = kSendOtherFailure;
        switch (kind) {
            case TFail::Reply:
                lastError_ = reply.text;
                return result(reply.code);
            case TFail::Unsafe:
                return result(kSendOtherFailure);
            case TFail::Socket:
            case TFail::Protocol:
            case TFail::Security:
                code = kSendSocketError;
                break;
            case TFail::Closed:
                code = kSendServerClosed;
                break;
            case TFail::Timeout:
                code = kSendTimedOut;
                break;
            case TFail::Cancelled:
            case TFail::None:
                code = kSendOtherFailure;
                break;
        }
        CloseSmtp();
        return result(code);
    };

    // A cancel raised before anything is sent closes the link and gives kSendOtherFailure.
    if (cancelled_.load()) return failed(TFail::Cancelled, "cancelled", TReply{});
    std::string problem;
    // Files are checked before any command, so a missing attachment fails this mail while the
    // connection stays usable.
    if (CheckMessageFiles(&problem) != kMessageWritten) {
        failureDetail_ = "cannot open " + problem;
        return result(kSendFileUnreadable);
    }

    TReply reply;
    std::string detail;
    // A login is due only when ConnectSmtp chose that kind, no login has succeeded yet, and the
    // mechanism is still listed.
    auto authDue = [&](int kind, const char* mechanism) {
        return authKind_ == kind && !authenticated_ &&
               std::find(mechanisms_.begin(), mechanisms_.end(), mechanism) != mechanisms_.end();
    };
    const bool loginDue = authDue(kAuthSmtpLogin, "LOGIN");
    const bool plainDue = authDue(kAuthSmtpPlain, "PLAIN");
    TFail f = TFail::None;
    // With pipelining RSET joins the envelope group unless a login must come
    // between them: AUTH is never sent before the reply to what precedes it.
    const bool groupRset = pipelining_ && !loginDue && !plainDue;

    if (groupAhead_) {
        // This mail's group went out after the last final ".": only its
        // replies are still to come.
        if (*groupAhead_ != EnvelopeOf(message_) || !groupRset) {
            AbandonGroupAhead();
            failureDetail_ = "the connection was closed: the commands sent ahead were for another mail";
            return result(kSendNotConnected);
        }
        groupAhead_.reset();
        TEnvelopeGroup group;
        // The group is rebuilt only to know its steps: the envelope is equal and RSET is included,
        // just as it was sent.
        f = MakeEnvelopeGroup(EnvelopeOf(message_), timeouts_, true, group, detail);
        bool drop = false;
        if (f == TFail::None) f = ReadEnvelopeReplies(io, group, timeouts_, reply, detail, drop);
        // A refusal that left the link out of step closes it here; the failed handler leaves a
        // refused link open.
        if (f == TFail::Reply && drop) CloseSmtp();
        if (f != TFail::None) return failed(f, detail, reply);
    } else {
        if (!groupRset) {
            // A separate RSET accepts any reply code, because SmtpCommand does not check it.
            f = SmtpCommand(io, "RSET", timeouts_.command, reply, detail);
            if (f != TFail::None) return failed(f, detail, reply);
        }

        if (loginDue) {
            f = SmtpExpect(io, "AUTH LOGIN", timeouts_.command, {334}, reply, detail);
            if (f == TFail::None)
                f = SmtpExpect(io, EncodeBase64(smtpUser_), timeouts_.command, {334}, reply, detail);
            if (f == TFail::None)
                f = SmtpExpect(io, EncodeBase64(smtpPassword_), timeouts_.command, {235}, reply, detail);
            // Only a server refusal marks the login as failed, not a broken connection or a
            // time-out.
            authFailed_ = f == TFail::Reply;
            if (f != TFail::None) return failed(f, detail, reply);
            authenticated_ = true;
        } else if (plainDue) {
            // RFC 4616: empty authorisation identity, NUL, user, NUL, password.
            std::string credentials;
            // The credentials are an empty authorisation identity, a NUL, the user, a NUL and the
            // password, all base64-encoded in one command.
            credentials += '\0';
            credentials += smtpUser_;
            credentials += '\0';
            credentials += smtpPassword_;
            f = SmtpExpect(io, "AUTH PLAIN " + EncodeBase64(credentials), timeouts_.command, {235}, reply,
                           detail);
            authFailed_ = f == TFail::Reply;
            if (f != TFail::None) return failed(f, detail, reply);
            authenticated_ = true;
        }

        if (pipelining_) {
            bool drop = false;
            f = SendEnvelopeGroup(io, EnvelopeOf(message_), timeouts_, groupRset, reply, detail, drop);
            if (f == TFail::Reply && drop) CloseSmtp();
            if (f != TFail::None) return failed(f, detail, reply);
        } else {
            f = SmtpExpect(io, "MAIL FROM:<" + message_.senderAddress + ">", timeouts_.command, {250}, reply,
                           detail);
            if (f != TFail::None) return failed(f, detail, reply);
            // Without pipelining each command waits for its reply, so the first refused recipient
            // stops the mail before DATA.
            for (const auto* list : {&message_.to, &message_.cc, &message_.bcc}) {
                for (const std::string& address : *list) {
                    f = SmtpExpect(io, "RCPT TO:<" + address + ">", timeouts_.command, {250, 251}, reply,
                                   detail);
                    if (f != TFail::None) return failed(f, detail, reply);
                }
            }
            f = SmtpExpect(io, "DATA", timeouts_.dataStart, {354}, reply, detail);
            if (f != TFail::None) return failed(f, detail, reply);
        }
    }

    // X-Mailer is set on every send, which replaces the value from an earlier send of the same
    // message.
    AddExtraHeader("X-Mailer", mailerName_);
    TSocketSink sink(io, timeouts_.dataBlock);
    // Dot stuffing is on, so a body line starting with "." cannot end the data early.
    int written = WriteMessage(sink, true, &problem);
    // The final period goes out with the last block of the message, and with
    // it the next mail's group when the caller named one (RFC 2920: the
    // message may begin a group). No login can be due by now: it came
    // before this mail's envelope.
    std::string end = ".\r\n";
    std::optional<TMailEnvelope> ahead;
    if (next != nullptr && pipelining_ && !authDue(kAuthSmtpLogin, "LOGIN") &&
        !authDue(kAuthSmtpPlain, "PLAIN")) {
        TEnvelopeGroup group;
        std::string unsafe;
        // An unsafe next envelope is simply not sent ahead, and the next mail then sends its own
        // envelope.
        if (MakeEnvelopeGroup(*next, timeouts_, true, group, unsafe) == TFail::None) {
            end += group.wire;
            ahead = *next;
        }
    }
    // The final period and any group sent ahead share the last block, and Flush sends them
    // together.
    if (written == kMessageWritten && (!sink.Write(end) || !sink.Flush())) written = kMessageSinkFailed;
    // Part of the message may already be out, so the link is closed without the final period and
    // the server never accepts a partial mail.
    if (written == kMessageFileUnreadable) {
        // Part of the message may be out: the server must never get the final
        // period for it, so the connection goes.
        CloseSmtp();
        failureDetail_ = "cannot read " + problem;
        return result(kSendFileUnreadable);
    }
    if (written != kMessageWritten) {
        // The failure class comes from the sink, or is a socket error when the writer failed
        // without the sink failing.
        return failed(sink.Failure() == TFail::None ? TFail::Socket : sink.Failure(), sink.Detail(), reply);
    }
    // This is recorded only once the whole message and the group are out. A refusal of this mail
    // keeps the link open and keeps the group, and the next call reads its replies; other failures
    // clear it through CloseSmtp.
    groupAhead_ = std::move(ahead);

    // The reply to the final period must be 250. Any other code is a refusal of this mail only.
    f = io.ReadSmtpReply(reply, Clock::now() + timeouts_.dataEnd, detail);
    if (f == TFail::Timeout) detail = "timed out waiting for the reply to the end of the message";
    if (f == TFail::None && reply.code != 250) {
        detail = std::to_string(reply.code) + " " + reply.text;
        f = TFail::Reply;
    }
    if (f != TFail::None) return failed(f, detail, reply);
    return result(kSendOk);
}

bool TNetModule::PopLogin() {
    lastError_.clear();
    failureDetail_.clear();
    // With no server name it returns false and sets no error text; any open POP3 link is closed
    // first.
    if (popHost_.empty()) return false;
    PopDisconnect();

    std::string host;
    int port = 0;
    std::string problem;
    if (!ParseServerAddress(popHost_, PopDefaultPort(popSecurity_), host, port, problem)) {
        lastError_ = failureDetail_ = problem;
        return false;
    }
    TLinkIo io(*conn_, conn_->pop, cancelled_, waitHook_);
    auto fail = [&](TFail kind, const std::string& detail) {
        conn_->pop.Close(*conn_);
        failureDetail_ = detail;
        lastError_ = kind == TFail::Cancelled ? "The connection was cancelled." : detail;
        return false;
    };

    std::string detail;
    TFail f = io.Open(host, port, timeouts_.connect, detail);
    if (f != TFail::None) return fail(f, detail);
    if (popSecurity_ == kSecurityTls) {
        f = io.StartTls(host, Clock::now() + timeouts_.greeting, detail);
        if (f != TFail::None) return fail(f, detail);
    }
    std::string line;
    // The greeting must be +OK, read inside TLS when implicit TLS is set.
    f = PopExpectOk(io, Clock::now() + timeouts_.greeting, line, detail);
    if (f == TFail::Timeout) detail = "timed out waiting for the server's greeting";
    if (f != TFail::None) return fail(f, detail);
    if (popSecurity_ == kSecurityStartTls) {
        // RFC 2595: "STLS"; a server without it gets neither user nor password.
        f = PopCommand(io, "STLS", timeouts_.command, line, detail);
        // With STARTTLS required, a -ERR to STLS ends the login before USER, so the credentials
        // never go out in clear.
        if (f == TFail::Reply) detail = "The POP3 server does not offer STLS: " + detail;
        if (f != TFail::None) return fail(f, detail);
        io.DropBuffered();
        f = io.StartTls(host, Clock::now() + timeouts_.command, detail);
        if (f != TFail::None) return fail(f, detail);
    }
    // USER and PASS go out as plain commands, inside TLS when one was set up. A -ERR to either
    // closes the link.
    f = PopCommand(io, "USER " + popUser_, timeouts_.command, line, detail);
    if (f != TFail::None) return fail(f, detail);
    f = PopCommand(io, "PASS " + popPassword_, timeouts_.command, line, detail);
    if (f != TFail::None) return fail(f, detail);
    return true;
}

void TNetModule::PopDisconnect() {
    if (!conn_->pop.IsOpen()) return;
    // After a cancel the link closes without QUIT.
    if (!cancelled_.load()) {
        TLinkIo io(*conn_, conn_->pop, cancelled_, waitHook_);
        std::string line, detail;
        PopCommand(io, "QUIT", timeouts_.quit, line, detail);
    }
    conn_->pop.Close(*conn_);
}

bool ParseServerAddress(const std::string& server, int defaultPort, std::string& host, int& port,
                        std::string& problem) {
    std::string_view text = server;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string_view portText;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            problem = "Invalid server address \"" + server + "\": missing \"]\"";
            return false;
        }
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                problem = "Invalid server address \"" + server + "\"";
                return false;
            }
            hasPort = true;
            portText = rest.substr(1);
        }
        // Unlike HostWithoutPort, the brackets are removed: "[::1]:25" gives host "::1" and port
        // 25.
        text = text.substr(1, close - 1);
    } else {
        std::size_t colon = text.find(':');
        // As in HostWithoutPort, only a single colon splits off a port, so "::1" stays whole and
        // gets the default port.
        if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
            hasPort = true;
            portText = text.substr(colon + 1);
            text = text.substr(0, colon);
        }
    }
    if (text.empty()) {
        problem = "No server name in \"" + server + "\"";
        return false;
    }
    port = defaultPort;
    if (hasPort) {
        long value = 0;
        // At most five characters, so the value cannot overflow. A non-digit still goes through
        // the sum, but ok is then false. "host:" and "host:0" are both invalid; "host:2525" gives
        // 2525.
        bool ok = !portText.empty() && portText.size() <= 5;
        for (char c : portText) {
            if (c < '0' || c > '9') ok = false;
            value = value * 10 + (c - '0');
        }
        if (!ok || value < 1 || value > 65535) {
            problem = "Invalid port in server address \"" + server + "\"";
            return false;
        }
        port = static_cast<int>(value);
    }
    host = std::string(text);
    return true;
}
