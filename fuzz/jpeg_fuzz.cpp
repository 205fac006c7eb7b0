// The JPEG loader on arbitrary bytes: a picture or a null image, never a crash, a hang, a
// leak or an exit from inside libjpeg. A picture that decodes has the loader's format and
// stays within its size limit.
#include <cstdint>
#include <cstdlib>

#include "shell/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QImage image = tarvel::decodeJpeg(data, size);
    if (!image.isNull()) {
        if (image.format() != QImage::Format_RGB888) std::abort();
        if (uint64_t(image.width()) * uint64_t(image.height()) > tarvel::kMaxPicturePixels)
            std::abort();
    }
    return 0;
}
