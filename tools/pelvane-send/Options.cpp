/*
 * Turns the pelvane-send argument vector into a TSendOptions, checking each value as it is read.
 * ParseSendOptions walks argv once: words that are not options, and every word after "--", count
 * as the document, while each option is matched by name with its value taken after '=' or from the
 * next word. Server texts go through IsValidServerText, which uses IsPort and HasBlankOrControl,
 * and security names through ParseSecurity. The first bad word stops parsing with a one-line
 * error, leaving the fields set so far in place. SendUsageText holds the text printed for --help.
 */
#include "Options.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "delivery/Net.h"

namespace {

// At most five digits keeps value within 99999, so the sum cannot overflow; the range check then
// rejects "0" and "65536", while leading zeros pass, as "08080" gives 8080. An empty text, as
// after "host:", fails.
bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// "none", "starttls" (or "stls") and "tls" as kSecurity... values.
bool ParseSecurity(std::string_view text, int& security) {
    // "ssl" is taken as tls too; on an unknown name security is left untouched and false returned.
    if (text == "none")
        security = kSecurityNone;
    else if (text == "starttls" || text == "stls")
        security = kSecurityStartTls;
    else if (text == "tls" || text == "ssl")
        security = kSecurityTls;
    else
        return false;
    return true;
}

bool HasBlankOrControl(std::string_view text) {
    // Reading as unsigned char keeps bytes of 0x80 and above out of the test, so only space,
    // control bytes and DEL count.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

// Examples: "[::1]:25" finds close at 4 and checks port "25"; "[]" fails on close 1; "[::1]:"
// fails on an empty port. Without brackets "mail" passes, "mail:587" checks its port, ":25" fails
// on the empty host, and any text with two or more colons passes whole with no port check.
bool IsValidServerText(const std::string& server) {
    if (server.empty() || HasBlankOrControl(server)) return false;
    if (server[0] == '[') {
        std::size_t close = server.find(']');
        if (close == std::string::npos || close == 1) return false;
        if (close + 1 == server.size()) return true;
        // close + 2 is at most the size here, so substr gets an empty text rather than throwing
        // when nothing follows ':'.
        return server[close + 1] == ':' && IsPort(std::string_view(server).substr(close + 2));
    }
    std::size_t colon = server.find(':');
    if (colon == std::string::npos) return true;
    if (server.find(':', colon + 1) != std::string::npos) return true;  // a bare IPv6 address
    return colon > 0 && IsPort(std::string_view(server).substr(colon + 1));
}

std::string SendUsageText() {
    return "Usage: pelvane-send [options] DOCUMENT.pvd\n"
           "\n"
           "Sends one personalised mail to every selected record of a saved Pelvane\n"
           "document, or writes the mails to a folder instead (--outbox).\n"
           "\n"
           "Options:\n"
           "  --smtp HOST[:PORT]     outgoing server (default: the settings' SMTPServer)\n"
           "  --pop HOST[:PORT]      POP3 server for POP before SMTP (default: POPServer)\n"
           "  --security none|starttls|tls\n"
           "                         SMTP connection security: plain (port 25), STARTTLS\n"
           "                         (port 587) or implicit TLS (port 465); the port of\n"
           "                         --smtp wins (default: the settings' SMTPSecurity)\n"
           "  --pop-security none|stls|tls\n"
           "                         the same for the POP3 server: plain or STLS on port\n"
           "                         110, TLS on 995 (default: POPSecurity)\n"
           "  --timeout SECONDS      longest wait for the network at any one step\n"
           "                         (default: RFC 5321's, up to 10 minutes)\n"
           "  --user ID              account name; without one no login is tried\n"
           "                         (default: UserID)\n"
           "  --password-env NAME    read the password from environment variable NAME\n"
           "                         (default: the settings' Password)\n"
           "  --settings FILE        settings file to read instead of the per-user one\n"
           "  --japanese             send in Japanese mode (ISO-2022-JP)\n"
           "  --english              send in English mode (us-ascii)\n"
           "                         (default: the settings' Encode; without one,\n"
           "                         Japanese on a Japanese system, else English)\n"
           "  --policy continue|terminate\n"
           "                         what a failed mail does to the rest of the job\n"
           "                         (default: the settings' SendContinue; \"ask\" there asks\n"
           "                         on the terminal, or continues without one)\n"
           "  --outbox DIR           dry run: send nothing, write each selected record's\n"
           "                         mail to DIR/NNNN.eml (NNNN = record number)\n"
           "  --log FILE             send log (default: log.txt in the data folder)\n"
           "  --save-states          write the records' send states back into the document\n"
           "                         (not in a dry run)\n"
           "  -q, --quiet            no progress bar and no notes on standard error\n"
           "  --help                 show this text\n"
           "  --version              show the version\n"
           "\n"
           "The last line on standard output reads \"sent N, failed M, not sent K\".\n"
           "Exit status: 0 every selected record sent, 1 bad usage or unreadable document,\n"
           "2 some mails failed or the connection failed, 3 cancelled or terminated.\n";
}

bool ParseSendOptions(int argc, char** argv, TSendOptions& o, std::string& error) {
    bool optionsEnded = false;
    int documents = 0;
    // Index 0, the program name, is skipped.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty word, a lone "-", any word not starting with '-' and every word after "--" is a
        // document; o.document keeps the last one and the count is checked after the loop.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            ++documents;
            o.document = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" both work for options with a value.
        std::string name = arg, inlineValue;
        bool hasInline = false;
        if (arg.compare(0, 2, "--") == 0) {
            std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        }
        // Taking the next word advances i, so that word is never read as an option: "--user
        // --quiet" sets user to "--quiet".
        auto value = [&](std::string& out) {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Options without a value reject an inline one, as "--quiet=1".
        auto flag = [&]() {
            if (!hasInline) return true;
            error = "option " + name + " takes no value";
            return false;
        };
        std::string v;
        if (name == "--smtp" || name == "--pop") {
            if (!value(v)) return false;
            if (!IsValidServerText(v)) {
                error = "option " + name + ": \"" + v + "\" is not HOST or HOST:PORT (port 1 to 65535)";
                return false;
            }
            (name == "--smtp" ? o.smtp : o.pop) = v;
        } else if (name == "--security" || name == "--pop-security") {
            if (!value(v)) return false;
            // Initialised only so the variable has a value; ParseSecurity overwrites it on
            // success.
            int security = kSecurityNone;
            if (!ParseSecurity(v, security)) {
                error = "option " + name + ": \"" + v + "\" is not none, starttls or tls";
                return false;
            }
            (name == "--security" ? o.security : o.popSecurity) = security;
        } else if (name == "--timeout") {
            if (!value(v)) return false;
            // Up to six digits allows 1 to 999999; after a non-digit the loop still runs but stops
            // adding, and "0" fails the lower bound.
            long seconds = 0;
            bool ok = !v.empty() && v.size() <= 6;
            for (char c : v) {
                if (!std::isdigit(static_cast<unsigned char>(c))) ok = false;
                if (ok) seconds = seconds * 10 + (c - '0');
            }
            if (!ok || seconds < 1) {
                error = "option --timeout: \"" + v + "\" is not a number of seconds from 1 to 999999";
                return false;
            }
            o.timeoutSeconds = static_cast<int>(seconds);
        } else if (name == "--user") {
            if (!value(v)) return false;
            o.user = v;
        } else if (name == "--password-env") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "option --password-env needs the name of an environment variable";
                return false;
            }
            o.passwordEnv = v;
        } else if (name == "--settings") {
            if (!value(v)) return false;
            o.settingsFile = v;
        } else if (name == "--japanese" || name == "--english") {
            if (!flag()) return false;
            // 0 is Japanese and 1 English; repeating the same flag is allowed, while the other one
            // after it is an error.
            int mode = name == "--japanese" ? 0 : 1;
            if (o.encode && *o.encode != mode) {
                error = "options --japanese and --english exclude each other";
                return false;
            }
            o.encode = mode;
        } else if (name == "--policy") {
            if (!value(v)) return false;
            // Only continue and terminate are accepted, so TErrorPolicy::Ask is never set here.
            if (v == "continue")
                o.policy = TErrorPolicy::Continue;
            else if (v == "terminate")
                o.policy = TErrorPolicy::Terminate;
            else {
                error = "option --policy: \"" + v + "\" is neither continue nor terminate";
                return false;
            }
        } else if (name == "--outbox") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "option --outbox needs a folder";
                return false;
            }
            o.outbox = v;
        } else if (name == "--log") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "option --log needs a file name";
                return false;
            }
            o.logFile = v;
        } else if (name == "--save-states") {
            if (!flag()) return false;
            o.saveStates = true;
        } else if (name == "-q" || name == "--quiet") {
            if (!flag()) return false;
            o.quiet = true;
        } else if (name == "--help" || name == "-h") {
            // --help and --version skip the flag check, so an inline value after them is ignored;
            // "-h" matches only as the whole word.
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // Parsing still ran over every word first, so a bad option after --help fails even though no
    // document is then required.
    if (o.help || o.version) return true;
    if (documents == 0) {
        error = "no document given";
        return false;
    }
    if (documents > 1) {
        error = "only one document can be sent at a time";
        return false;
    }
    return true;
}
