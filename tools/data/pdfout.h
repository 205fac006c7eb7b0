// What the commands that write PDF pages share: the application object Qt's painter and fonts
// need, and a device that carries the PDF's bytes into an atomic output file.
#pragma once

#include <QGuiApplication>
#include <QIODevice>

#include <memory>
#include <string>

#include "records/atomicfile.h"

namespace tarvel::datatool {

// The page is drawn with Qt's painter and fonts, which need an application object; the
// offscreen platform needs no display. Null when the process has one already.
std::unique_ptr<QGuiApplication> guiApplication();

// The PDF's bytes on their way into the atomic output file, gathered into large writes
// (the PDF writer hands over many small pieces). Once a write fails, the rest is dropped and
// failed() says so: the painter itself never learns of it.
class AtomicDevice : public QIODevice {
public:
    explicit AtomicDevice(AtomicFile& out) : out_(out) { open(QIODevice::WriteOnly); }
    bool failed() const { return failed_; }
    // Writes what is still gathered. False when any write failed.
    bool flushAll();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    static constexpr size_t kChunk = 1 << 16;
    AtomicFile& out_;
    std::string pending_;
    bool failed_ = false;
};

} // namespace tarvel::datatool
