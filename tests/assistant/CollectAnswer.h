/*
 * Turns the callback-driven stream into a blocking call for tests: the delivered texts are
 * collected in order, and the caller sleeps until the end callback has set `finished`.
 */
#pragma once
// Runs one assistant answer to its end and keeps what the stream delivered.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/AssistantStream.h"

namespace answertest {

struct Collected {
    std::vector<std::string> elements;
    std::optional<ostrilan::AnswerError> failure;
};

inline Collected ask(ostrilan::AssistantRequest request) {
    Collected collected;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    // Both callbacks refer to locals of this function, so it may not return before the last of
    // them has run.
    auto answer = ostrilan::AssistantStream::start(std::move(request),
                                                   {[&](const std::string& text, size_t) {
                                                        std::lock_guard guard(lock);
                                                        collected.elements.push_back(text);
                                                    },
                                                    [&](const std::optional<ostrilan::AnswerError>& failure) {
                                                        std::lock_guard guard(lock);
                                                        collected.failure = failure;
                                                        finished = true;
                                                        // Notifying under the lock keeps the waiter from
                                                        // returning, and `done` from being destroyed, while
                                                        // notify_all still works on it.
                                                        done.notify_all();
                                                    }});
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return finished; });
    return collected;
}

} // namespace answertest
