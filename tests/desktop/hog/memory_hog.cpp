// A memory-hungry stand-in for a developer's program in the desktop end-to-end run: it puts itself in
// a process group of its own, touches the given number of MiB of memory so that all of it is
// resident, writes its pid to the given file, and sleeps until it is stopped.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: memory-hog <MiB> <pid file>\n");
        return 2;
    }
    ::setpgid(0, 0);
    const size_t bytes = size_t(std::strtoul(argv[1], nullptr, 10)) << 20;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 1;
    std::memset(memory, 0x5a, bytes);
    const std::string temporary = std::string(argv[2]) + ".part";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) return 1;
    std::fprintf(file, "%d\n", int(::getpid()));
    std::fclose(file);
    std::rename(temporary.c_str(), argv[2]);
    for (;;)
        ::pause();
}
