/*
 * Builds a Qt application that needs no display, and gathers small writes in one buffer that
 * reaches the atomic file in large pieces.
 */
#include "pdfout.h"

namespace tarvel::datatool {

std::unique_ptr<QGuiApplication> guiApplication() {
    if (QGuiApplication::instance()) return nullptr;
    // QGuiApplication refers to argc and argv for its whole life, so they are static and outlive
    // this call.
    static int argc = 3;
    static char arg0[] = "tarvel-data";
    static char arg1[] = "-platform";
    static char arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

bool AtomicDevice::flushAll() {
    if (!failed_ && !pending_.empty() && !out_.write(pending_)) failed_ = true;
    pending_.clear();
    return !failed_;
}

qint64 AtomicDevice::writeData(const char* data, qint64 size) {
    if (failed_) return -1;
    pending_.append(data, size_t(size));
    if (pending_.size() >= kChunk && !flushAll()) return -1;
    return size;
}

} // namespace tarvel::datatool
