#pragma once
// The assistant's one state object on the main thread: turns a question into a conversation turn,
// picks the model of the chosen provider, takes a fresh reading of this computer, sends the fixed
// system prompt with the live status text and the recent turns to the provider's stream, shows the
// answer as it grows without its action lines, and stores it with its buttons or as a failed turn.
// The conversation lives in memory only.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QFuture>
#include <QObject>

#include "assistant/AssistantActions.h"
#include "assistant/AssistantKeychain.h"
#include "assistant/AssistantPort.h"
#include "assistant/AssistantStream.h"
#include "assistant/AssistantTurn.h"
#include "assistant/CodexCLI.h"
#include "briefings/BriefingSource.h"
#include "memory/SwapInspector.h"

namespace ostrilan {

class AssistantModel final : public QObject, public AssistantPort {
    Q_OBJECT

  public:
    using Date = std::chrono::system_clock::time_point;

    // What the model reaches; empty members take the real ones.
    struct Dependencies {
        std::function<std::optional<std::string>(AssistantProvider)> key;
        std::function<std::expected<void, AssistantKeychain::KeychainError>(const std::string&,
                                                                            AssistantProvider)>
            setKey;
        std::function<std::vector<std::string>(AssistantProvider, const std::optional<std::string>& key)>
            models;
        std::function<std::optional<SwapReport>(const SwapInspector::Groups&)> swapReport;
        std::function<CodexCLI::SignIn()> codexStatus;
        std::function<std::optional<std::vector<CodexCLI::Feature>>()> codexFeatures;
        // The local model to ask among the chat models, given the preferred one.
        std::function<std::optional<OllamaModel>(const std::vector<OllamaModel>&,
                                                 const std::optional<std::string>&)>
            chooseModel;
        std::function<std::unique_ptr<AssistantStream::Answer>(AssistantRequest, AssistantStream::Sink)>
            stream;
        // Where the hosted providers are reached; the local server's address is always the one
        // the model server monitor watches.
        AssistantEndpoints endpoints;
        std::function<Date()> now;
    };

    static constexpr const char* providerKey = "assistantProvider";
    static constexpr const char* modelKeyPrefix = "assistantModel.";
    static constexpr size_t turnsSent = 20;
    static constexpr size_t turnsSentOnDevice = 5;
    static constexpr double telemetryWait = 3.0;  // seconds at most
    static constexpr double telemetryPoll = 0.25; // seconds between looks
    static constexpr double telemetryFresh = 3.0; // a sample younger than this skips the wait

    explicit AssistantModel(QObject* parent = nullptr);
    explicit AssistantModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AssistantModel() override;

    // The fixed text the status follows; it ends in an empty line.
    static const std::string& systemPrompt();

    const std::vector<AssistantTurn>& turns() const { return turns_; }
    // The answer being written as shown; valid until the next change of `partialChanged`.
    std::string_view partial() const { return shown_.text(); }
    bool isResponding() const { return isResponding_; }
    const std::string& draft() const { return draft_; }
    void setDraft(std::string draft);
    // The providers with a key stored, of those whose key was read. The keychain (the Secret
    // Service, another process, which the bus may start for the asking) is read on a worker, and
    // only for a provider that keeps a key once it is chosen (the provider the model is made with,
    // one chosen later, one whose models are asked for). Until it answers that provider is absent
    // here and not held back for a missing key (a question's request reads its key itself).
    const std::set<AssistantProvider>& keyed() const { return keyed_; }
    // Finishes when the chosen provider's key has been read (at once for a provider without one).
    QFuture<void> keysRead() const;
    const std::map<AssistantProvider, std::vector<std::string>>& offeredModels() const {
        return offeredModels_;
    }
    const std::map<AssistantProvider, std::string>& modelsError() const { return modelsError_; }
    const std::optional<CodexCLI::SignIn>& codexSignIn() const { return codexSignIn_; }
    bool isSigningInToCodex() const { return isSigningInToCodex_; }
    const std::optional<std::string>& codexRefusal() const { return codexRefusal_; }
    const std::optional<std::string>& codexSignInURL() const { return codexSignInURL_; }

    // Settings in the user defaults. A provider this computer can't run is never the choice: a
    // saved one reads as the default, and choosing one saves nothing and returns false.
    AssistantProvider provider() const;
    bool setProvider(AssistantProvider provider);
    // Why `provider` can't be chosen here (the on-device model of another OS), or nothing.
    static std::optional<std::string> refusal(AssistantProvider provider);
    // The providers that can be chosen here, in declaration order.
    static std::vector<AssistantProvider> choosableProviders();
    std::optional<std::string> chosenModel(AssistantProvider provider) const;
    void setChosenModel(const std::optional<std::string>& model, AssistantProvider provider);

    // Blocks on the keyring; the keyring's failure changes nothing.
    std::expected<void, AssistantKeychain::KeychainError> saveKey(const std::string& key,
                                                                  AssistantProvider provider);
    QFuture<void> loadModels(AssistantProvider provider);
    QFuture<void> refreshCodex();
    void signInToCodex();
    void cancelSignIn();

    // What the current provider still needs before it can answer; none when ready.
    std::optional<std::string> setupNeeded(const BriefingSource& app) const;

    // `app` must outlive the answer.
    void ask(const std::string& question, const BriefingSource& app);
    void retry(const BriefingSource& app);
    // Stops the running answer: text that came keeps its stop mark, nothing else is kept.
    void cancel();
    // Empties the conversation after stopping any answer.
    void newConversation();
    void show(const std::string& question, const std::string& answer,
              const std::optional<std::string>& source, const BriefingSource* app);
    void showFailure(const std::string& question, const AnswerError& error,
                     const std::optional<std::string>& source);

  signals:
    void turnsChanged();
    void partialChanged();
    void isRespondingChanged();
    void draftChanged();
    void keyedChanged();
    void offeredModelsChanged();
    void modelsErrorChanged();
    void codexChanged();
    void providerChanged();

  private:
    struct Run;
    void start(AssistantProvider provider, const BriefingSource& app);
    void chooseModel(std::shared_ptr<Run> run);
    void ollamaModel(std::shared_ptr<Run> run);
    void prepare(std::shared_ptr<Run> run);
    void waitForTelemetry(std::shared_ptr<Run> run, Date started);
    void send(std::shared_ptr<Run> run);
    void finish(std::shared_ptr<Run> run, const std::optional<AnswerError>& failure);
    void fail(std::shared_ptr<Run> run, const AnswerError& error);
    void stopped(std::shared_ptr<Run> run);
    void endRun();
    void receive(const std::shared_ptr<Run>& run);
    void clearPartial();
    void setResponding(bool responding);
    Date now() const;
    void readKey(AssistantProvider provider);

    Dependencies dependencies_;
    std::vector<AssistantTurn> turns_;
    AssistantActions::StreamSplit shown_; // the running answer, whole and as shown
    bool isResponding_ = false;
    std::string draft_;
    std::set<AssistantProvider> keyed_;
    std::map<AssistantProvider, QFuture<void>> keysRead_; // asked once per provider
    std::set<AssistantProvider> keysKnown_;
    std::set<AssistantProvider> savedBeforeRead_; // their state is the saved one, not the one read
    std::optional<AssistantProvider> modelsAfterKeys_;
    std::map<AssistantProvider, std::vector<std::string>> offeredModels_;
    std::map<AssistantProvider, std::string> modelsError_;
    std::optional<CodexCLI::SignIn> codexSignIn_;
    bool isSigningInToCodex_ = false;
    std::optional<std::string> codexRefusal_;
    std::optional<std::string> codexSignInURL_;
    std::shared_ptr<Run> run_; // the running answer
    std::shared_ptr<Cancellation> signIn_;
};

} // namespace ostrilan
