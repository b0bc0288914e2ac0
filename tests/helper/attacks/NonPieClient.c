// A trusted program that is not position-independent: its code lies low in memory, where maps
// prints addresses with zero padding. Arguments: uid gid socket operation-json; as that user, and
// undumpable as the app's client keeps itself, it asks the helper and prints "answer: " and the
// helper's last answer.
#define _GNU_SOURCE
#include <errno.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "RawClient.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    uid_t uid = (uid_t)strtoul(argv[1], NULL, 10);
    gid_t gid = (gid_t)strtoul(argv[2], NULL, 10);
    if (setgroups(0, NULL) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        printf("answer: <could not change user (%s)>\n", strerror(errno));
        return 1;
    }
    prctl(PR_SET_DUMPABLE, 0);
    printf("answer: %s\n", rawClientAsk(argv[3], argv[4]));
    return 0;
}
