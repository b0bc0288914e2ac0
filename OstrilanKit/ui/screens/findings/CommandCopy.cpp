/*
 * Puts a command, quoted for a shell, on the system clipboard in place of what was there and
 * confirms with a toast.
 */
#include "ui/screens/findings/CommandCopy.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/AppModel.h"

namespace ostrilan::ui {

void copyCommand(AppModel& model, const CommandSpec& command) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(command.shellQuoted()));
    model.showToast("Copied the command. Paste it in a terminal.");
}

} // namespace ostrilan::ui
