#pragma once
// The local-AI screen's header: a dot and the status line ("Local AI · Ollama 0.12 running"), the
// one-sentence takeaway, the explanation (its hover help says why a model can freeze the
// computer), and the one primary button whose job follows the state (start, unload all, tune), or
// a short text where nothing can be done from here.
#include "ui/components/ThemedWidget.h"
#include "ui/screens/localai/LocalAIActions.h"
#include "ui/screens/localai/LocalAIText.h"

namespace ostrilan::ui {

class WrappedText;

class CapsSlot;
class HButton;

class LocalAIHeader : public ThemedWidget {
    Q_OBJECT
  public:
    explicit LocalAIHeader(LocalAIActions actions, QWidget* parent = nullptr);
    void setLook(const LocalAIText::HeaderLook& look);
    const LocalAIText::HeaderLook& shown() const { return look_; }
    HButton* button() const { return button_; } // hidden when the state offers none
    ThemedLabel* note() const { return note_; }

  private:
    LocalAIActions actions_;
    LocalAIText::HeaderLook look_;
    bool drawn_ = false;
    QWidget* dot_;
    CapsSlot* status_;
    WrappedText* takeaway_;
    WrappedText* explanation_;
    HButton* button_;
    ThemedLabel* note_;
};

} // namespace ostrilan::ui
