#pragma once
// The end of the program when its X server goes away. Qt notices a broken X connection inside the
// event loop and ends the process there with exit(1): the static objects are destroyed while every
// window, the model and the workers still live and use them. While this watch lives, the loop is
// asked to end with status 1 first, on the same turn, so the program ends as after any quit: each
// object destroyed in order, the workers finished, the status Qt gives. Off X11, or with Qt's own
// event loop in place of GLib's (QT_NO_GLIB), it does nothing and Qt's exit stays.
struct _GSource;

namespace ostrilan::ui {

class XConnectionWatch {
  public:
    XConnectionWatch();
    ~XConnectionWatch();
    XConnectionWatch(const XConnectionWatch&) = delete;
    XConnectionWatch& operator=(const XConnectionWatch&) = delete;
    // Said on the standard error as the program ends for it.
    static constexpr const char* notice =
        "Ostrilan ends: its connection to the X server broke (the display was closed or its server stopped).";

  private:
    _GSource* source_ = nullptr;
};

} // namespace ostrilan::ui
