// skelvane-server: an MCP server for one document at a time, over standard
// input and output or a loopback HTTP endpoint.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "server/CommandLine.h"
#include "server/Log.h"
#include "server/Session.h"
#include "server/StdioLoop.h"

// HTTP mode: serves the session on 127.0.0.1:port with the bearer token until
// the process is killed. Returns false when the endpoint cannot be opened.
// This build carries no HTTP endpoint, so the endpoint never opens.
bool runHttp(qserver::Session& session, int port, const std::string& token);

bool runHttp(qserver::Session&, int, const std::string&) { return false; }

int main(int argc, char** argv) {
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
    qserver::Log::instance().write("document: " + (session.path.empty() ? std::string("(new)") : session.path) +
                                   "  (" + std::to_string(session.doc.r().elements.size()) + " elements)");

    if (cl.port < 0) {
        // A client that stops reading gets the loop ended, not the process
        // killed by a signal.
        std::signal(SIGPIPE, SIG_IGN);
        return qserver::serveStdio(session, 0, 1);
    }
    if (!runHttp(session, cl.port, cl.token)) {
        std::fprintf(stderr, "skelvane-server: cannot serve HTTP on 127.0.0.1:%d (need --token, or port in use)\n",
                     static_cast<int>(cl.port));
        return 1;
    }
    return 0;
}
