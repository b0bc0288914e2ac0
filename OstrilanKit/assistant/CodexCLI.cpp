#include "assistant/CodexCLI.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include "assistant/LineSplitter.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "platform/Shell.h"

namespace ostrilan::CodexCLI {
namespace {

constexpr int64_t errorCap = 4'194'304;
constexpr size_t tailLines = 12;

std::system_error systemError(int code, const char* what) {
    return std::system_error(code, std::generic_category(), what);
}

// The folder of one run: private to this user, made fresh, removed at the end.
struct Folder {
    std::string path;
    Folder() {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        if (!base || !*base || base[0] != '/') base = std::getenv("TMPDIR");
        if (!base || !*base || base[0] != '/') base = "/tmp";
        path = std::string(base) + "/ostrilan-codex-" + Uuid::random().toString();
        // Made here, never found: an existing entry of that name fails the run.
        if (::mkdir(path.c_str(), 0700) != 0) {
            int code = errno;
            path.clear();
            throw systemError(code, "codex folder");
        }
    }
    ~Folder() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

void makePipe(Fd& read, Fd& write) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw systemError(errno, "pipe");
    read.fd = fds[0];
    write.fd = fds[1];
}

void wake(int eventFd) {
    uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(eventFd, &one, sizeof one);
}

// The child, unreaped until the run ends: its pid (and so its group's id) can't be reused meanwhile.
struct Child {
    pid_t pid = -1;
    int pidfd = -1;

    bool running() const {
        siginfo_t info{};
        int r;
        do
            r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        while (r < 0 && errno == EINTR);
        return r == 0 && info.si_pid == 0;
    }
    void signal(int number) const {
        ::killpg(pid, number);
        if (pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0);
        else
            ::kill(pid, number);
    }
    // True once the child has ended, within `seconds` (negative: no limit); `wakeFd` cuts it short.
    bool awaitEnd(double seconds, int wakeFd = -1) const {
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds < 0 ? 0 : seconds);
        for (;;) {
            if (!running()) return true;
            int wait = -1;
            if (seconds >= 0) {
                auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                wait = int(std::clamp<long long>(left.count(), 0, INT_MAX));
            }
            pollfd entries[2] = {{pidfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            int count = wakeFd >= 0 ? 2 : 1;
            if (pidfd < 0) {
                entries[0] = entries[1];
                count = wakeFd >= 0 ? 1 : 0;
                if (wait < 0 || wait > 10) wait = 10;
            }
            int r = ::poll(entries, nfds_t(count), wait);
            if (r < 0 && errno != EINTR) return !running();
            if (r > 0 && wakeFd >= 0 && (entries[count - 1].revents & POLLIN) &&
                entries[count - 1].fd == wakeFd)
                return !running();
            if (r == 0 && seconds >= 0 && std::chrono::steady_clock::now() >= deadline) return !running();
        }
    }
    // SIGTERM to the group and the child, SIGKILL 2 s later only while our own wait says it runs.
    void stop() const {
        if (!running()) return;
        signal(SIGTERM);
        if (awaitEnd(stopGrace)) return;
        if (running()) signal(SIGKILL);
        awaitEnd(stopGrace);
    }
    int32_t reap() {
        siginfo_t info{};
        int r;
        do
            r = ::waitid(P_PID, id_t(pid), &info, WEXITED);
        while (r < 0 && errno == EINTR);
        if (pidfd >= 0) ::close(pidfd);
        pidfd = -1;
        return r == 0 ? info.si_status : -1;
    }
};

// Shared by the readers and the run.
struct Shared {
    std::mutex lock;
    std::vector<std::string> tail;
    int64_t errorBytes = 0;
    std::exception_ptr failure;
    int openReaders = 2;
    std::condition_variable readersDone;
    int wakeFd = -1;

    void fail(std::exception_ptr error) {
        {
            std::lock_guard guard(lock);
            if (!failure) failure = error;
        }
        wake(wakeFd);
    }
    bool failed() {
        std::lock_guard guard(lock);
        return bool(failure);
    }
    void addTail(const std::string& line) {
        std::lock_guard guard(lock);
        errorBytes += int64_t(line.size()) + 1;
        if (errorBytes > errorCap) throw AnswerFailure(AssistantError::tooLarge());
        if (tail.size() >= tailLines) tail.erase(tail.begin());
        tail.push_back(line);
    }
};

// Reads one pipe to its end (or until `abandonFd` fires), a line at a time.
void readLines(int fd, int abandonFd, bool fromError, Shared& shared, const OnLine& onLine) {
    // Standard error counts as the tail does, so an endless unfinished line is refused too; a line
    // of standard output is held to the same size, as it is held whole until its end comes.
    LineSplitter splitter(fromError ? errorCap : std::numeric_limits<int64_t>::max(), errorCap);
    std::vector<std::string> lines;
    char buffer[65536];
    bool stopped = false;
    auto deliver = [&] {
        for (const auto& line : lines) {
            if (fromError) shared.addTail(line);
            if (onLine) onLine(line, fromError);
        }
        lines.clear();
    };
    try {
        for (;;) {
            pollfd entries[2] = {{fd, POLLIN, 0}, {abandonFd, POLLIN, 0}};
            int r = ::poll(entries, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (entries[1].revents & POLLIN) {
                stopped = true;
                break;
            }
            ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            if (shared.failed()) continue; // drained so the child never blocks on a full pipe
            const bool fits = splitter.feed(std::string_view(buffer, size_t(count)), lines);
            deliver();
            if (!fits) throw AnswerFailure(AssistantError::tooLarge());
        }
        if (!stopped && !shared.failed()) {
            const bool fits = splitter.finish(lines);
            deliver();
            if (!fits) throw AnswerFailure(AssistantError::tooLarge());
        }
    } catch (...) {
        shared.fail(std::current_exception());
    }
    {
        std::lock_guard guard(shared.lock);
        --shared.openReaders;
    }
    shared.readersDone.notify_all();
}

} // namespace

RunResult run(const std::vector<std::string>& arguments, const std::optional<std::string>& input,
              double timeout, const OnLine& onLine, Cancellation* cancellation) {
    auto executable = Shell::which("codex");
    if (!executable) throw AnswerFailure(AssistantError::unavailable(notInstalled));
    Folder folder;

    std::vector<std::string> environmentLines;
    for (const auto& [name, value] : Shell::environment())
        environmentLines.push_back(name + "=" + value);
    std::vector<char*> argv{executable->data()};
    std::vector<std::string> copies(arguments);
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& line : environmentLines)
        envp.push_back(line.data());
    envp.push_back(nullptr);

    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    makePipe(inRead, inWrite);
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    Fd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    Fd abandonFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wakeFd.fd < 0 || abandonFd.fd < 0) throw systemError(errno, "eventfd");

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    struct Release {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Release() {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } release{&actions, &attributes};
    posix_spawn_file_actions_addchdir_np(&actions, folder.path.c_str());
    posix_spawn_file_actions_adddup2(&actions, inRead.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    // A group of its own, set at the spawn, so that stopping it reaches what it started and nothing else.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    Child child;
    if (int r =
            ::posix_spawn(&child.pid, executable->c_str(), &actions, &attributes, argv.data(), envp.data()))
        throw systemError(r, "codex");
    child.pidfd = int(::syscall(SYS_pidfd_open, child.pid, 0));
    inRead.reset();
    outWrite.reset();
    errWrite.reset();

    Shared shared;
    shared.wakeFd = wakeFd.fd;
    std::thread writer([fd = std::move(inWrite), text = input.value_or(std::string())]() mutable {
        // A child that never reads its input: EPIPE here, not a signal for the whole program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        size_t done = 0;
        while (done < text.size()) {
            ssize_t count = ::write(fd.fd, text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            done += size_t(count);
        }
    });
    std::thread outReader(readLines, outRead.fd, abandonFd.fd, false, std::ref(shared), std::cref(onLine));
    std::thread errReader(readLines, errRead.fd, abandonFd.fd, true, std::ref(shared), std::cref(onLine));

    if (cancellation) cancellation->setHook([fd = wakeFd.fd] { wake(fd); });
    auto stopRequested = [&] { return shared.failed() || (cancellation && cancellation->cancelled()); };

    // Until the child ends, the time-out passes, or a stop is asked for.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(timeout, 0.0));
    for (;;) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (child.awaitEnd(std::max(left, 0.0), wakeFd.fd)) break;
        uint64_t drained;
        [[maybe_unused]] auto r = ::read(wakeFd.fd, &drained, sizeof drained);
        if (stopRequested() || std::chrono::steady_clock::now() >= deadline) {
            child.stop();
            break;
        }
    }
    // What the child left holding its pipes gets 2 s, then its group is killed, then the pipes are let go.
    auto readersFinished = [&](double seconds) {
        std::unique_lock guard(shared.lock);
        return shared.readersDone.wait_for(guard, std::chrono::duration<double>(seconds),
                                           [&] { return shared.openReaders == 0; });
    };
    if (!readersFinished(stopGrace)) {
        ::killpg(child.pid, SIGKILL);
        if (!readersFinished(stopGrace)) wake(abandonFd.fd);
    }
    outReader.join();
    errReader.join();
    writer.join();
    if (cancellation) cancellation->clearHook();
    if (child.running()) child.stop();
    const int32_t status = child.reap();
    if (shared.failure) std::rethrow_exception(shared.failure);
    std::string joined;
    for (size_t i = 0; i < shared.tail.size(); ++i)
        joined += (i ? "\n" : "") + shared.tail[i];
    return {status, joined};
}

std::vector<std::string> execArguments(const std::optional<std::string>& model,
                                       const std::optional<std::set<std::string>>& known) {
    std::vector<std::string> arguments{"exec",
                                       "--json",
                                       "--color",
                                       "never",
                                       "--skip-git-repo-check",
                                       "--ephemeral",
                                       "--ignore-user-config",
                                       "--ignore-rules",
                                       "--sandbox",
                                       "read-only",
                                       "-c",
                                       "approval_policy=\"never\"",
                                       "-c",
                                       "web_search=\"disabled\""};
    for (const auto& name : actingFeatures()) // a std::set: ascending
        if (!known || known->contains(name)) {
            arguments.push_back("--disable");
            arguments.push_back(name);
        }
    if (model && !model->empty()) {
        arguments.push_back("--model");
        arguments.push_back(*model);
    }
    arguments.push_back("-");
    return arguments;
}

std::string prompt(const std::string& system, const std::vector<AssistantMessage>& messages) {
    std::vector<std::string> parts{
        system, "Answer from the status above. Don't run commands, read files or use any tools."};
    if (messages.size() > 1) {
        std::string conversation = "Conversation so far:\n";
        for (size_t i = 0; i + 1 < messages.size(); ++i) {
            if (i) conversation += "\n\n";
            conversation += (messages[i].role == "user" ? "Person: " : "You: ") + messages[i].text;
        }
        parts.push_back(conversation);
    }
    parts.push_back("Question: " + (messages.empty() ? std::string() : messages.back().text));
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? "\n\n" : "") + parts[i];
    return text;
}

const std::set<std::string>& actingFeatures() {
    static const std::set<std::string> names{
        "agent_message_board",
        "apply_patch_freeform",
        "apply_patch_preserve_line_endings",
        "apply_patch_streaming_events",
        "apps",
        "apps_mcp_path_override",
        "artifact",
        "browser_annotation_api",
        "browser_use",
        "browser_use_external",
        "browser_use_full_cdp_access",
        "chronicle",
        "cli_daybreak",
        "code_mode",
        "code_mode_buffered_exec",
        "code_mode_host",
        "code_mode_host_grpc",
        "code_mode_interrupt",
        "code_mode_only",
        "code_mode_only_strict_3p_tools",
        "code_mode_prewarm",
        "code_mode_tool_description_first",
        "code_mode_tool_search",
        "codex_apps_mcp_2026_07_28",
        "codex_git_commit",
        "collaboration_modes",
        "computer_use",
        "daemon_auto_start",
        "default_mode_request_user_input",
        "defer_mailbox_preemption",
        "deferred_executor",
        "deferred_tool_world_state",
        "elevated_windows_sandbox",
        "enable_fanout",
        "enable_mcp_apps",
        "exec_permission_approvals",
        "executed_tool_call_metadata",
        "executor_capability_discovery",
        "executor_capability_discovery_v2",
        "experimental_windows_sandbox",
        "external_agent_memory_import",
        "external_migration",
        "goals",
        "guardian_approval",
        "guardian_conversation_history_tools",
        "guardian_enhanced_node_repl_transcripts",
        "guardian_ext",
        "guardian_native_multi_agent_history",
        "guardian_node_repl_transcript_images",
        "guardian_recorded_items",
        "guardian_reuse_parent_compaction",
        "guardian_root_handoff_context",
        "guardian_trust_orchestrator_connectors",
        "guardianv2",
        "guardianv2.thread_context",
        "guardianv2_decisions_comparison",
        "guardianv3",
        "hooks",
        "image_generation",
        "in_app_browser",
        "in_app_chat",
        "in_app_dictation",
        "in_app_local_automation",
        "in_app_updates",
        "in_app_voice",
        "incremental_tools",
        "js_repl",
        "js_repl_tools_only",
        "login_shell_package_path",
        "mcp_2026_07_28",
        "mcp_connection_sharing",
        "mcp_oauth_refresh_coordination",
        "mcp_tool_list_changed",
        "memories",
        "multi_agent",
        "multi_agent_mode",
        "multi_agent_v2",
        "multi_agent_v2_dynamic_tools",
        "multi_env_copy_file",
        "non_prefixed_mcp_tool_names",
        "plugin_discovery_prefetch",
        "plugin_hooks",
        "plugin_sharing",
        "plugins",
        "powershell_shell_version",
        "prevent_idle_sleep",
        "psp",
        "realtime_conversation",
        "recommended_plugins",
        "remote_control",
        "remote_plugin",
        "request_permissions_tool",
        "request_rule",
        "runtime_agent_instances",
        "search_tool",
        "send_async_message",
        "send_message_to_user_async",
        "shell_snapshot",
        "shell_snapshot_v2",
        "shell_tool",
        "shell_zsh_fork",
        "skill_catalog_deltas",
        "skill_env_var_dependency_prompt",
        "skill_mcp_dependency_install",
        "skill_search",
        "skip_host_skill_discovery",
        "sleep_tool",
        "sqlite",
        "stable_environment_tools",
        "standalone_web_search",
        "steer",
        "subagent_default_context_limits",
        "subagent_thread_environments",
        "tool_call_mcp_elicitation",
        "tool_search",
        "tool_search_always_defer_mcp_tools",
        "tool_suggest",
        "unavailable_dummy_tools",
        "undo",
        "unified_exec",
        "unified_exec_tty",
        "unified_exec_zsh_fork",
        "use_legacy_landlock",
        "use_linux_sandbox_bwrap",
        "use_xaa",
        "view_image",
        "wake_on_agent_messages",
        "web_search_cached",
        "web_search_request",
        "windows_sandbox_service",
        "workspace_dependencies",
        "worktrees",
        "write_stdin_approval",
    };
    return names;
}

const std::set<std::string>& harmlessFeatures() {
    static const std::set<std::string> names{
        "analytics_plan_history",
        "api_key_cyber_access_programs",
        "api_key_model_discovery",
        "app_server_websocket_compression",
        "async_compaction",
        "auth_elicitation",
        "background_paginated_rollout_migration",
        "bedrock_setup_wizard",
        "compaction_image_budget",
        "concurrent_reasoning_summaries",
        "content_item_kinds",
        "context_management",
        "credential_masking",
        "critical_path_timing",
        "current_time_reminder",
        "cwd_relative_turn_diffs",
        "enable_request_compression",
        "fast_mode",
        "image_detail_original",
        "image_resize_notice",
        "instant_interrupt",
        "item_ids",
        "local_thread_store_compression",
        "local_thread_store_shared_compression",
        "mentions_v2",
        "model_catalog_in_context",
        "network_proxy",
        "nonfatal_clock_read_errors",
        "omit_app_server_notification_media",
        "omit_skill_descriptions",
        "output_token_replay",
        "personality",
        "prediction_preserve_parent_tools",
        "prefer_mxc",
        "reasoning_effort_override",
        "remote_compaction_v2",
        "remote_models",
        "resize_all_images",
        "respect_system_proxy",
        "responses_websockets",
        "responses_websockets_v2",
        "retain_client_developer_messages",
        "retain_client_tool_outputs",
        "rollout_budget",
        "runtime_metrics",
        "secret_auth_storage",
        "simplified_selection_hints",
        "step_model_switching",
        "system_proxy_fallback",
        "terminal_resize_reflow",
        "terminal_visualization_instructions",
        "token_budget",
        "transcript_v2",
        "tui_app_server",
        "tui_multi_backend",
        "ultrafast_mode",
        "unbounded_connection_retries",
        "unified_image_budget",
        "untrusted_as_tool_output",
        "use_agent_identity",
        "workspace_owner_usage_nudge",
    };
    return names;
}

std::optional<std::vector<Feature>> features() {
    auto result = Shell::run("codex", {"features", "list"}, 15);
    if (result.status != 0) return std::nullopt;
    return parseFeatures(result.stdoutText);
}

std::vector<Feature> parseFeatures(const std::string& text) {
    std::vector<Feature> features;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        std::vector<std::string_view> words;
        size_t i = 0;
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
        while (i < line.size()) {
            while (i < line.size() && space(line[i]))
                ++i;
            size_t from = i;
            while (i < line.size() && !space(line[i]))
                ++i;
            if (i > from) words.push_back(line.substr(from, i - from));
        }
        if (!words.empty())
            features.push_back({std::string(words.front()), !(words.size() >= 2 && words.back() == "false")});
        start = end + 1;
    }
    return features;
}

std::vector<std::string> unvettedFeatures(const std::vector<Feature>& features) {
    std::vector<std::string> names;
    for (const auto& feature : features)
        if (feature.isEnabled && !actingFeatures().contains(feature.name) &&
            !harmlessFeatures().contains(feature.name))
            names.push_back(feature.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> refusal(const std::optional<std::vector<Feature>>& features) {
    if (!features)
        return "Ostrilan couldn't find out which features this Codex has (codex features list failed), so it "
               "didn't run it. Try again, or pick another provider in Settings ▸ Assistant.";
    auto names = unvettedFeatures(*features);
    if (names.empty()) return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i)
        joined += (i ? ", " : "") + names[i];
    return "This Codex has features on that Ostrilan hasn't checked yet: " + joined +
           ". Anything Codex can do would run with Ostrilan's access to all your files, so Ostrilan won't "
           "run "
           "it until an update knows them. Pick another provider in Settings ▸ Assistant meanwhile.";
}

SignIn status() {
    if (!Shell::which("codex")) return {SignIn::Kind::notInstalled, {}};
    auto result = Shell::run("codex", {"login", "status"}, 15);
    QString text = QString::fromStdString(result.stdoutText + "\n" + result.stderrText).trimmed();
    if (result.status != 0) return {};
    if (!text.contains("logged in", Qt::CaseInsensitive)) return {};
    if (text.contains("not logged in", Qt::CaseInsensitive)) return {};
    qsizetype end = text.indexOf(QRegularExpression("[\\r\\n]"));
    return {SignIn::Kind::signedIn, (end < 0 ? text : text.left(end)).toStdString()};
}

void signOut() {
    Shell::run("codex", {"logout"}, 20);
}

std::optional<std::string> signInURL(std::string_view line) {
    QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    static const QRegularExpression pattern("https://[^\\s\"'<>]+");
    auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QUrl url(match.captured(0), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https") return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return std::nullopt;
    // The domain itself or one of its sub-domains: a look-alike that merely ends the same is refused.
    for (const QString& domain : {QStringLiteral("openai.com"), QStringLiteral("chatgpt.com")})
        if (host == domain || host.endsWith("." + domain)) return match.captured(0).toStdString();
    return std::nullopt;
}

} // namespace ostrilan::CodexCLI

namespace ostrilan::CodexEvents {

StreamEvent parse(std::string_view line) {
    Json json = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!json.is_object()) return StreamEvent::skip();
    auto type = json.find("type");
    if (type == json.end() || !type->is_string()) return StreamEvent::skip();
    const std::string kind = type->get<std::string>();
    auto stringAt = [](const Json& object, const char* key) -> std::optional<std::string> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (kind == "item.completed") {
        auto item = json.find("item");
        if (item == json.end() || !item->is_object() || stringAt(*item, "type") != "agent_message")
            return StreamEvent::skip();
        if (auto text = stringAt(*item, "text")) return StreamEvent::textOf(*text);
        return StreamEvent::skip();
    }
    if (kind == "turn.failed") {
        auto error = json.find("error");
        if (error != json.end() && error->is_object())
            if (auto message = stringAt(*error, "message")) return StreamEvent::failureOf(*message);
        return StreamEvent::failureOf("Codex couldn't answer.");
    }
    if (kind == "error")
        return StreamEvent::failureOf(stringAt(json, "message").value_or("Codex couldn't answer."));
    return StreamEvent::skip();
}

} // namespace ostrilan::CodexEvents
