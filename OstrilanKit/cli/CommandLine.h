#pragma once
// The sub-command dispatch of ostrilan-cli: word 1 picks one of twelve sub-commands, each reads its
// own options, and one operation of the kit runs. No word or a help request prints the usage text,
// status 0; an unknown sub-command, option or word runs nothing and prints the usage on standard
// error, status 2, so that a script hears of its mistake.
#include <optional>
#include <string>
#include <vector>

namespace ostrilan::CommandLine {

// The exit status of a command line that names no sub-command or option this program has.
inline constexpr int usageStatus = 2;

// The usage text, ending in one newline.
const std::string& usageText();

// Option readers. A flag must equal a word exactly; a valued option is the first word that begins
// with its prefix; a plain word does not begin with "--".
bool hasFlag(const std::vector<std::string>& words, const std::string& flag);
std::optional<std::string> value(const std::vector<std::string>& words, const std::string& prefix);
// The plain words after word 1, in order.
std::vector<std::string> plainWords(const std::vector<std::string>& words);

// A mistake in the words: "ostrilan-cli: " and the problem, then the usage, on standard error;
// returns `usageStatus`.
int misused(const std::string& problem);

// Runs the sub-command named by words[0] (the arguments without the program name) and returns
// the process's exit status. Output goes to standard output, progress to standard error.
int dispatch(const std::vector<std::string>& words);

} // namespace ostrilan::CommandLine
