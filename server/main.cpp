// skelvane-server: an MCP server for one document at a time, over standard
// input and output or a loopback HTTP endpoint.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "server/CommandLine.h"
#include "server/HttpMode.h"
#include "server/Log.h"
#include "server/Session.h"
#include "server/StdioLoop.h"

int main(int argc, char** argv) {
    // A client that stops reading (standard output, or an HTTP peer) gets
    // its reply dropped, not the process killed by a signal. A write past
    // the file-size limit fails as a write (the save reports it and the
    // server serves on) instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    std::string message;
    qserver::CommandLine cl;
    if (int status = qserver::readCommandLine(args, cl, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return status;
    }
    qserver::Session session;
    if (int status = qserver::openSession(session, cl, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return status;
    }
#ifdef SKELVANE_GIT_TIME_LIMIT_MS
    // A build of the program for tests, whose git commands end sooner.
    session.gitTimeLimit = std::chrono::milliseconds(SKELVANE_GIT_TIME_LIMIT_MS);
#endif
    qserver::Log::instance().write("document: " + (session.path.empty() ? std::string("(new)") : session.path) +
                                   "  (" + std::to_string(session.doc.r().elements.size()) + " elements)");

    if (cl.port < 0) return qserver::serveStdio(session, 0, 1);
    if (!qserver::runHttp(session, cl.port, cl.token)) {
        std::fprintf(stderr, "skelvane-server: cannot serve HTTP on 127.0.0.1:%d (need --token, or port in use)\n",
                     static_cast<int>(cl.port));
        return 1;
    }
    return 0;
}
