/*
 * Asks the user service manager through systemctl, each call bounded by the shared timeout and
 * counted as done only on exit status 0. The listing that read() gets is taken apart by parse().
 */
#include "platform/LoginEnvironment.h"

#include "platform/Shell.h"

namespace ostrilan::platform::LoginEnvironment {

std::map<std::string, std::string> parse(const std::string& listing) {
    std::map<std::string, std::string> variables;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        auto equals = line.find('=');
        // A line with no "=" or with nothing before it gives no name.
        if (equals == std::string::npos || equals == 0) continue;
        // Splitting at the first "=" lets a value hold more of them: "A=b=c" gives A the value
        // "b=c". emplace keeps the first value of a repeated name.
        variables.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return variables;
}

std::map<std::string, std::string> read(const std::string& systemctl) {
    auto result = Shell::run(systemctl, {"--user", "show-environment"}, timeout);
    if (result.status != 0) return {};
    return parse(result.stdoutText);
}

bool set(const std::string& name, const std::string& value, const std::string& systemctl) {
    return Shell::run(systemctl, {"--user", "set-environment", name + "=" + value}, timeout).status == 0;
}

bool unset(const std::string& name, const std::string& systemctl) {
    return Shell::run(systemctl, {"--user", "unset-environment", name}, timeout).status == 0;
}

} // namespace ostrilan::platform::LoginEnvironment
