#include "server/StdioLoop.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

#include "server/Dispatch.h"
#include "server/Log.h"

namespace qserver {

namespace {

// Writes `text` and a line feed in one call (continued when the output takes
// only part); false when the output is gone.
bool writeLine(int fd, const std::string& text) {
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&newline, 1}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t k = ::writev(fd, part, count);
        if (k < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Output in non-blocking mode: wait until it takes more.
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, -1);
                continue;
            }
            return false;
        }
        size_t done = static_cast<size_t>(k);
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
    return true;
}

}  // namespace

int serveStdio(Session& session, int inFd, int outFd) {
    Log& log = Log::instance();
    log.write("skelvane-server 0.1.0 \u2014 listening on stdio (JSON-RPC; logs on stderr)");

    std::string line;
    bool oversized = false;  // the current line passed the cap; its bytes are dropped
    bool outputOpen = true;

    // Gives up the bytes of a line past the cap; it gets the parse error.
    auto dropLine = [&] {
        oversized = true;
        line.clear();
        line.shrink_to_fit();
    };

    // Answers one complete line; false when the output is gone. `more` tells
    // that the next line is already at hand, so log lines may wait for it.
    auto answer = [&](bool more) -> bool {
        log.hold(more);
        std::optional<std::string> reply;
        const std::string* text = nullptr;
        if (oversized) {
            text = &parseErrorReply();
        } else if (!line.empty()) {
            reply = dispatch(session, line);
            if (reply) text = &*reply;
        }
        line.clear();
        oversized = false;
        return !text || writeLine(outFd, *text);
    };

    char buf[1 << 16];
    while (outputOpen) {
        log.hold(false);  // nothing is held while waiting for input
        const ssize_t n = ::read(inFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Input handed over in non-blocking mode: wait until it is readable.
            pollfd wait{inFd, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        if (n <= 0) break;
        const char* p = buf;
        const char* const end = buf + n;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        while (p < end) {
            const char* stop = nl ? nl : end;
            const size_t len = static_cast<size_t>(stop - p);
            if (!oversized) {
                if (line.size() + len > kMaxMessageBytes) {
                    dropLine();
                } else {
                    try {
                        line.append(p, len);
                    } catch (const std::bad_alloc&) {
                        // No room for the line: it is answered as unreadable.
                        dropLine();
                    }
                }
            }
            p = stop;
            if (!nl) break;
            ++p;
            nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!answer(nl != nullptr)) {
                outputOpen = false;
                break;
            }
        }
    }
    if (outputOpen && (!line.empty() || oversized)) outputOpen = answer(false);
    if (!outputOpen) log.write("standard output closed; stopping");
    log.hold(false);
    return 0;
}

}  // namespace qserver
