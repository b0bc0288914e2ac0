// Loaded with LD_PRELOAD: a file system without flock, as an NFS mount whose lock service is down
// answers every flock.
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}
