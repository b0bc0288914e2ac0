#pragma once
// The cleanup history: the records, newest first, and the file "history.json" that holds them. It
// reads leniently (one damaged record doesn't lose the others) and sets an unreadable file aside
// before anything replaces it; a file it could neither read nor set aside is never written over.
// Lives on the main thread; `changed` is emitted when entries, message or revision change.
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "cleanup/LedgerEntry.h"

namespace ostrilan {

class TrashLedger : public QObject {
    Q_OBJECT

  public:
    // Reads the history at `path`; never fails.
    explicit TrashLedger(std::string path, QObject* parent = nullptr);

    // "history.json" in the app's folder.
    static std::string defaultPath();

    const std::vector<LedgerEntry>& entries() const { return entries_; }
    const std::optional<std::string>& message() const { return message_; }
    int revision() const { return revision_; }
    const std::string& path() const { return path_; }
    // True when the file exists but could not be read or set aside: saves leave it alone.
    bool isReadOnly() const { return readOnly_; }

    // Puts the record first and saves the file.
    void add(LedgerEntry entry);

  signals:
    void changed();

  private:
    void load();
    void save();

    std::string path_;
    std::vector<LedgerEntry> entries_;
    std::optional<std::string> message_;
    int revision_ = 0;
    bool readOnly_ = false;
};

} // namespace ostrilan
