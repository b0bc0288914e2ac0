// The assistant's stream reading: the peak memory while a local server sends a 40 MB answer (the
// reader stops at its 4 MiB cap), and the line splitter fed one growing line in many pieces (1 MB
// in 5,000 pieces against 2 MB in 10,000: twice the bytes should take about twice the time). Then
// `ostrilan-cli ask` answered in 10,000 and in 140,000 one-byte pieces (3.9 MB of stream lines):
// the time from the request to the whole answer and the peak memory, which should both grow
// about with the pieces.
// Usage: assistant_bench [megabytes]. Prints "<step> <value> <unit>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>

#include "assistant/AssistantActions.h"
#include "assistant/AssistantHttp.h"
#include "assistant/LineSplitter.h"
#include "cli/AssistantQuestion.h"

using namespace ostrilan;
using Clock = std::chrono::steady_clock;

namespace {

long long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}

double splitSeconds(size_t bytes, size_t pieces) {
    const std::string piece(bytes / pieces, 'x');
    auto start = Clock::now();
    for (int round = 0; round < 20; ++round) {
        LineSplitter splitter(int64_t(bytes) * 2);
        std::vector<std::string> lines;
        for (size_t i = 0; i < pieces; ++i)
            splitter.feed(piece, lines);
        splitter.feed("\n", lines);
        if (lines.size() != 1) std::abort();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / 20;
}

// A listening socket on 127.0.0.1 at a port the system picks.
int listenOnLoopback(int* port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0)
        std::abort();
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

// One connection answered with `bytes` of NDJSON lines, then closed.
int serve(size_t bytes, int* port) {
    int listener = listenOnLoopback(port);
    std::thread([listener, bytes] {
        int client = ::accept(listener, nullptr, nullptr);
        char request[4096];
        [[maybe_unused]] auto got = ::read(client, request, sizeof request);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] auto sent = ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string line = "{\"message\":{\"content\":\"" + std::string(1000, 'a') + "\"}}\n";
        std::string block;
        while (block.size() < (1 << 20))
            block += line;
        for (size_t done = 0; done < bytes; done += block.size())
            if (::send(client, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
        ::close(client);
        ::close(listener);
    }).detach();
    return listener;
}

// The local server's chat reply: `answer` one byte a line, as small as a line can be, then the end.
int serveAnswer(const std::string& answer, int* port) {
    int listener = listenOnLoopback(port);
    std::thread([listener, answer] {
        int client = ::accept(listener, nullptr, nullptr);
        char request[65536];
        [[maybe_unused]] auto got = ::read(client, request, sizeof request);
        std::string body =
            "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nConnection: close\r\n\r\n";
        for (char c : answer)
            body += std::string("{\"message\":{\"content\":\"") + (c == '\n' ? std::string("\\n") : std::string(1, c)) +
                    "\"}}\n";
        body += "{\"done\":true}\n";
        for (size_t done = 0; done < body.size();) {
            auto sent = ::send(client, body.data() + done, std::min<size_t>(body.size() - done, 4096), MSG_NOSIGNAL);
            if (sent <= 0) break;
            done += size_t(sent);
        }
        ::close(client);
        ::close(listener);
    }).detach();
    return listener;
}

// `ostrilan-cli ask` with an answer of `pieces` one-byte pieces from a loopback stand-in server:
// the time from the request to the last piece shown and the peak memory it took.
void streamPieces(size_t pieces) {
    std::string answer;
    for (int line = 0; answer.size() < pieces; ++line)
        answer += "Line " + std::to_string(line) + " of a long answer.\n";
    answer.resize(pieces);
    int port = 0;
    serveAnswer(answer, &port);
    AssistantModel::Dependencies seams;
    seams.key = [](AssistantProvider) { return std::optional<std::string>("bench"); };
    Clock::time_point started, finished;
    seams.stream = [&](AssistantRequest request, AssistantStream::Sink sink) {
        request.provider = AssistantProvider::ollama;
        request.endpoints.ollama = QUrl("http://127.0.0.1:" + QString::number(port));
        started = Clock::now();
        return AssistantStream::start(std::move(request), std::move(sink));
    };
    std::string shown;
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from what is in use now
    const long long before = peakKilobytes();
    OstrilanCLI::ask("Why is it slow?", AssistantProvider::claude, {}, seams, [&](const std::string& text) {
        if (text.starts_with("Line 0")) {
            finished = Clock::now();
            shown = text;
        }
    });
    const bool whole = shown == AssistantActions::split(answer).text;
    std::printf("stream-%zu-pieces %.3f s\nstream-%zu-pieces-peak-growth %lld KB\nstream-%zu-pieces-answer %s\n",
                pieces, std::chrono::duration<double>(finished - started).count(), pieces,
                peakKilobytes() - before, pieces, whole ? "whole" : "WRONG");
}

} // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoll(argv[1])) : 40;
    QCoreApplication app(argc, argv);

    const double one = splitSeconds(1 << 20, 5000), two = splitSeconds(2 << 20, 10000);
    std::printf("split-1MB-5000-pieces %.6f s\nsplit-2MB-10000-pieces %.6f s\nsplit-ratio %.2f x\n", one, two,
                two / one);

    int port = 0;
    serve(megabytes << 20, &port);
    const long long before = peakKilobytes();
    long long lines = 0;
    std::string outcome = "ended";
    std::thread reader([&] {
        AssistantHttp::Request request;
        request.url = QUrl("http://127.0.0.1:" + QString::number(port) + "/api/chat");
        try {
            auto stream = AssistantHttp::lines(request);
            while (stream->next())
                ++lines;
        } catch (const AnswerFailure& failure) {
            outcome = describe(failure.error);
        }
        QMetaObject::invokeMethod(
            &app, [&app] { app.quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    reader.join();
    std::printf("stream-%zuMB-lines-read %lld lines\nstream-outcome \"%s\"\nstream-peak-growth %lld KB\n",
                megabytes, lines, outcome.c_str(), peakKilobytes() - before);
    std::fflush(stdout);

    // The answer's own home, so the command reads and writes nothing of the user's.
    char home[] = "/tmp/assistant-bench-XXXXXX";
    if (!::mkdtemp(home)) std::abort();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(variable, home, 1);
    streamPieces(10'000);
    streamPieces(140'000);
    std::filesystem::remove_all(home);
    return 0;
}
