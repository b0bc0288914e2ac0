// A client of the helper's socket in plain C, for the attack programs: the version exchange, then
// one operation. Static buffers only, so that it runs after its program has unmapped itself.
#include "RawClient.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static char answer[65536];

static int writeFrame(int fd, const char* payload) {
    size_t length = strlen(payload);
    unsigned char head[4] = {(unsigned char)(length >> 24), (unsigned char)(length >> 16),
                             (unsigned char)(length >> 8), (unsigned char)length};
    return send(fd, head, 4, MSG_NOSIGNAL) == 4 && send(fd, payload, length, MSG_NOSIGNAL) == (ssize_t)length;
}

static int readAll(int fd, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = recv(fd, (char*)buffer + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += (size_t)n;
    }
    return 1;
}

// The next frame's payload in `answer`, or "<closed>".
static const char* readFrame(int fd) {
    unsigned char head[4];
    strcpy(answer, "<closed>");
    if (!readAll(fd, head, 4)) return answer;
    size_t length = ((size_t)head[0] << 24) | ((size_t)head[1] << 16) | ((size_t)head[2] << 8) | head[3];
    if (length >= sizeof answer || !readAll(fd, answer, length)) {
        strcpy(answer, "<closed>");
        return answer;
    }
    answer[length] = 0;
    return answer;
}

const char* rawClientAsk(const char* socketPath, const char* operation) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {0};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return "<no connection>";
    if (!writeFrame(fd, "{\"request\":\"version\"}")) return "<closed>";
    const char* version = readFrame(fd);
    if (strcmp(version, "{\"version\":1}") != 0) return version;
    static char request[8192];
    snprintf(request, sizeof request, "{\"request\":\"perform\",\"operation\":%s}", operation);
    if (!writeFrame(fd, request)) return "<closed>";
    return readFrame(fd);
}
