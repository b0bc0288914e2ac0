#pragma once
// The Settings window's Assistant tab: which provider answers (a radio group with its privacy
// note), then that provider's set-up: the local model server's model, the Codex sign-in and
// model, or an API key kept in the keyring and a model for the hosted providers. Keeps only the
// key being typed and the last key message; both are cleared when the provider changes.
#include <optional>
#include <string>

#include <QWidget>

#include "assistant/AssistantRecords.h"
#include "ui/components/Coalesced.h"

class QLineEdit;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
class AssistantModel;
} // namespace ostrilan

namespace ostrilan::ui {

class HButton;
class SettingsGroup;

class AssistantSettings : public QWidget {
    Q_OBJECT
  public:
    explicit AssistantSettings(AppModel& model, QWidget* parent = nullptr);

    // Saves (or with an empty key removes) the provider's key and shows the outcome.
    void save(const std::string& key, AssistantProvider provider);
    const std::string& keyDraft() const { return keyDraft_; }
    const std::optional<std::string>& keyMessage() const { return keyMessage_; }

  private:
    void build();
    void loadModels();
    void ollamaSection(SettingsGroup& group);
    void codexSection(SettingsGroup& group);
    void keySection(SettingsGroup& group, AssistantProvider provider);
    void modelSection(SettingsGroup& group, AssistantProvider provider);

    AppModel& model_;
    AssistantModel* assistant_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    std::string keyDraft_;
    std::optional<std::string> keyMessage_;
    AssistantProvider shownProvider_;
    Coalesced rebuild_{this, [this] { build(); }};
};

} // namespace ostrilan::ui
