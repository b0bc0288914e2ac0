#pragma once
// `ostrilan-cli bench`: times the disk-side engines (a scan by stage or the bare walk, restoring a
// saved scan, the rule table and classifier on a saved tree, the duplicate search) and prints
// wall-clock times, counts and the process's memory growth. For development.
#include <string>
#include <vector>

namespace ostrilan::ScanBenchmark {

// `words` are the command-line words after "bench". Prints the usage for anything it can't run.
void run(const std::vector<std::string>& words);

const std::string& usageText();

} // namespace ostrilan::ScanBenchmark
