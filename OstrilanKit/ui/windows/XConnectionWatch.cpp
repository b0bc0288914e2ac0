#include "ui/windows/XConnectionWatch.h"

#include <cstdio>

#include <glib.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>

namespace ostrilan::ui {

namespace {

struct Watch {
    GSource source;
    xcb_connection_t* connection;
};

gboolean broken(GSource* source) {
    return xcb_connection_has_error(reinterpret_cast<Watch*>(source)->connection) != 0;
}

gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return broken(source);
}

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
    std::fputs(XConnectionWatch::notice, stderr);
    std::fputc('\n', stderr);
    QCoreApplication::exit(1);
    return G_SOURCE_REMOVE;
}

GSourceFuncs functions = {prepare, broken, dispatch, nullptr, nullptr, nullptr};

} // namespace

XConnectionWatch::XConnectionWatch() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    // Qt's loop on the main thread turns GLib's default context. Qt learns of the break from its
    // reader thread only after the connection holds the error, so on the turn Qt's own source is
    // ready this one is too, and a higher priority is dispatched alone.
    source_ = g_source_new(&functions, sizeof(Watch));
    reinterpret_cast<Watch*>(source_)->connection = connection;
    g_source_set_priority(source_, G_PRIORITY_HIGH);
    g_source_attach(source_, g_main_context_default());
}

XConnectionWatch::~XConnectionWatch() {
    if (!source_) return;
    g_source_destroy(source_);
    g_source_unref(source_);
}

} // namespace ostrilan::ui
