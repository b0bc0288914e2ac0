// Worst cases of the path patterns: many wildcards against long paths that almost match, on the
// byte route and on the expression route (which stops at its step limit). Prints the time per match;
// the byte route should stay in microseconds however many wildcards a pattern has.
//
//   glob_bench [repetitions]   (default 200)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/Glob.h"

using namespace ostrilan;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 200;
    std::string twenty = "/";
    for (int n = 0; n < 19; ++n)
        twenty += "*a";
    twenty += "*b";
    const std::string as(199, 'a');
    const std::vector<std::pair<std::string, std::string>> cases{
        {twenty, "/" + as + "/b"},
        {"/**a**a**a**a**b**c", "/" + as + "c"},
        {"/***************e*", "/" + as + "/e/"},
        {"~/Library/Application Support/*/Partitions/*/Code Cache",
         "/home/u/Library/Application Support/App/Partitions/p/Cache"},
    };
    for (const auto& [pattern, path] : cases) {
        Glob glob(pattern);
        Glob::Path prepared(path);
        Glob::Path accented(path + "\xC3\xA9");
        int matched = 0;
        auto start = Clock::now();
        for (int r = 0; r < repetitions; ++r)
            matched += glob.matches(prepared);
        double bytes = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repetitions;
        start = Clock::now();
        const int few = repetitions < 5 ? repetitions : 5;
        for (int r = 0; r < few; ++r)
            matched += glob.matches(accented);
        double expression = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / few;
        std::printf("%-60.60s byte %9.2f us   expression %8.2f ms   %d matches\n", pattern.c_str(), bytes,
                    expression, matched);
    }
    return 0;
}
