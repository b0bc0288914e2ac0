#include "ui/windows/WindowBuffer.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>

#include "concurrency/BlockingWork.h"

namespace ostrilan::ui::WindowBuffer {

void prepare(QWidget& window) {
    if (!window.isWindow() || !window.isVisible()) return;
    // Only where the buffer is made when it is sized: elsewhere (Wayland makes it in the paint) the
    // paint device may not exist before the first paint.
    const QString platform = QGuiApplication::platformName();
    if (platform != "xcb" && platform != "offscreen") return;
    QBackingStore* store = window.backingStore();
    if (!store) return;
    // The paint sizes the buffer only where its size differs from the window's, so it keeps this one.
    if (store->size() != window.size()) store->resize(window.size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    if (image->isNull()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(image->constBits());
    const auto end = begin + std::uintptr_t(image->sizeInBytes());
    // Populating only maps pages in and never changes what they hold, so it is safe beside the main
    // thread's paint, and harmless if the buffer was replaced meanwhile (an unmapped range fails).
    BlockingWork::submit([begin, end] {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const std::uintptr_t start = begin & ~(page - 1);
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    });
}

} // namespace ostrilan::ui::WindowBuffer
