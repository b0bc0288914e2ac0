// The application model's folder explanations: one local-model request per scan node's path, its
// answer or error kept under the path for the inspector.
#include "app/AppModel.h"

#include <algorithm>

#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "foundation/Checked.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"

namespace ostrilan {
namespace {

constexpr const char* notRunningText = "Ollama isn't running. Open Ollama to use local AI.";
constexpr const char* noModelText =
    "No chat model is installed. A small one is enough, for example: ollama pull qwen3.5:4b";
constexpr size_t childrenShown = 10;

// What the evidence reads of a node, copied on the main thread: a tree is used by one thread at a time.
struct EvidenceInput {
    std::string path;
    int64_t size = 0;
    int64_t fileCount = 0;
    std::optional<AIExplainer::Date> modified;
    std::vector<std::pair<std::string, int64_t>> children;
};

// Runs on the main thread before the work moves to another, and copies each value the evidence
// needs, so the worker holds no reference to the tree. At most the first ten of sortedChildren go
// in, each as name and size.
EvidenceInput evidenceInput(const ScanNode& node) {
    EvidenceInput input{node.path, node.size, node.fileCount, std::nullopt, {}};
    // A time of zero or less means none is known, and the date stays empty.
    if (node.newestModified > 0)
        input.modified = Checked::date(std::chrono::duration<double>(node.newestModified));
    std::vector<ScanNode::Ptr> children = node.sortedChildren();
    for (size_t i = 0; i < children.size() && i < childrenShown; ++i)
        input.children.emplace_back(children[i]->name, children[i]->size);
    return input;
}

} // namespace

std::optional<AIExplanation> AppModel::explanation(const std::string& path) const {
    auto it = aiExplanations_.find(path);
    if (it == aiExplanations_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> AppModel::aiError(const std::string& path) const {
    auto it = aiErrors_.find(path);
    if (it == aiErrors_.end()) return std::nullopt;
    return it->second;
}

// Stores an error, or clears it when given none. The signal goes out just when the stored state
// changes: clearing an absent error or storing the same text again returns early.
void AppModel::setAIError(const std::string& path, std::optional<std::string> error) {
    auto it = aiErrors_.find(path);
    if (!error) {
        if (it == aiErrors_.end()) return;
        aiErrors_.erase(it);
    } else if (it == aiErrors_.end()) {
        aiErrors_.emplace(path, std::move(*error));
    } else if (it->second != *error) {
        it->second = std::move(*error);
    } else {
        return;
    }
    emit aiErrorsChanged();
}

void AppModel::endExplanation(const std::string& path, const std::shared_ptr<QPromise<void>>& promise) {
    // Erased before the promise finishes, so code that runs on the finish and asks for the same
    // path starts a new request instead of getting the finished one back.
    aiRequests_.erase(path);
    promise->finish();
}

QFuture<void> AppModel::explainWithAI(const ScanNode::Ptr& node) {
    if (!node) return QtFuture::makeReadyFuture();
    const std::string path = node->path;
    // A second request for the path would end the first one's running state while it still runs.
    if (auto running = aiRequests_.find(path); running != aiRequests_.end()) return running->second;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Registered before any check runs, because explainChecked can end the request within this
    // same call. Adding the entry afterwards would leave a finished future under the path, and
    // later requests would be handed that one.
    aiRequests_.emplace(path, promise->future());
    setAIError(path, std::nullopt);
    // With no version known yet, the state is refreshed first. explainChecked then tests the
    // version again, and one still missing is reported as not running.
    if (ollama().version()) {
        explainChecked(node, promise);
    } else {
        MainThread::then(this, ollama().refresh(), [this, node, promise] { explainChecked(node, promise); });
    }
    // Taken from the promise and not from aiRequests_, whose entry may be gone by now.
    return promise->future();
}

// Each way out, early or late, passes through endExplanation once, which frees the path for
// another request and finishes the caller's future.
void AppModel::explainChecked(const ScanNode::Ptr& node, std::shared_ptr<QPromise<void>> promise) {
    const std::string path = node->path;
    if (!ollama().version()) {
        setAIError(path, notRunningText);
        return endExplanation(path, promise);
    }
    std::optional<OllamaModel> model = AIExplainer::chooseModel(ollama().installed(), preferredAIModel());
    if (!model) {
        setAIError(path, noModelText);
        return endExplanation(path, promise);
    }
    LLMGuard::Fit fit = ollama().fit(*model, memory().snapshot(), machine_.gpuWorkingSet);
    if (fit.verdict == LLMGuard::Fit::Verdict::tooBig) {
        setAIError(path,
                   "Not enough free memory to run " + model->name + " safely right now. " + fit.message());
        return endExplanation(path, promise);
    }
    // Marked as running after the checks, so a refused request doesn't show as running. The
    // answer's callback takes the mark away again.
    aiRunning_.insert(path);
    emit aiRunningChanged();

    EvidenceInput input = evidenceInput(*node);
    auto text = BlockingWork::future([input] {
        return AIExplainer::evidence(input.path, input.size, input.fileCount, input.modified, input.children);
    });
    // The model is captured by value, since the local optional is gone by the time the evidence is
    // ready.
    MainThread::then(this, text, [this, path, model = *model, promise](const std::string& evidence) {
        auto answer = AIExplainer::explain(evidence, model, ollama().client());
        MainThread::then(this, answer, [this, path, promise](const AIExplainer::Result& result) {
            if (result) {
                // A first answer is inserted, and a later one replaces it with a signal if it
                // differs. A failed request leaves an earlier explanation in place beside the new
                // error.
                auto [it, added] = aiExplanations_.try_emplace(path, *result);
                if (added || it->second != *result) {
                    it->second = *result;
                    emit aiExplanationsChanged();
                }
            } else {
                setAIError(path, AIExplainer::description(result.error()));
            }
            if (aiRunning_.erase(path) > 0) emit aiRunningChanged();
            endExplanation(path, promise);
        });
    });
}

} // namespace ostrilan
