#include "shell/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace tarvel {
namespace {

// libjpeg's standard error handler prints the message and calls exit(). Ours jumps back to
// the step that called libjpeg, which then gives up on the picture.
struct ErrorManager {
    jpeg_error_mgr pub; // first member: libjpeg hands us a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void abandonDecode(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg reports a file that ends early and damaged entropy data as warnings and goes on,
// painting the missing part grey. A picture that is not whole is refused, so every warning
// abandons the decode except the two that only concern header details the decode does not
// depend on (an unknown JFIF revision, an unknown Adobe transform code).
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return; // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
    abandonDecode(cinfo);
}

void discardMessage(j_common_ptr) {}

struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    bool created = false;

    Decoder() {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = abandonDecode;
        err.pub.emit_message = onMessage;
        err.pub.output_message = discardMessage;
    }
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Runs one step of libjpeg work under setjmp. A longjmp out of libjpeg unwinds only libjpeg's
// frames and `step`'s, so a step must hold nothing that needs a destructor.
template <class Step> bool guarded(Decoder& d, Step&& step) {
    if (setjmp(d.err.jump) != 0) return false;
    step();
    return true;
}

inline uint8_t scale255(unsigned a, unsigned b) {
    return static_cast<uint8_t>((a * b + 127) / 255);
}

QString& pictureDirectoryOverride() {
    static QString directory;
    return directory;
}

} // namespace

QImage decodeJpeg(const uint8_t* data, size_t size) {
    Decoder d;
    if (!guarded(d, [&] { jpeg_create_decompress(&d.cinfo); })) return {};
    d.created = true;

    if (!guarded(d, [&] {
            jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
            jpeg_read_header(&d.cinfo, TRUE);
        }))
        return {};

    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        d.cinfo.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.cinfo.out_color_space = JCS_CMYK;
        break;
    default: // two components, or a colour space libjpeg cannot name: not a picture we show
        return {};
    }
    const uint64_t pixels = uint64_t{d.cinfo.image_width} * d.cinfo.image_height;
    if (pixels == 0 || pixels > kMaxPicturePixels) return {};

    if (!guarded(d, [&] { jpeg_start_decompress(&d.cinfo); })) return {};

    const unsigned width = d.cinfo.output_width;
    const unsigned height = d.cinfo.output_height;
    const int components = d.cinfo.output_components;
    if ((components != 1 && components != 3 && components != 4) || width == 0 || height == 0)
        return {};

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
    if (image.isNull()) return {};
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    // RGB rows go straight into the image; grayscale and CMYK rows are converted from here.
    std::vector<JSAMPLE> row(components == 3 ? 0 : size_t{width} * components);
    // Adobe's writers store CMYK inverted (255 = no ink); others store it as is.
    const bool inverted = d.cinfo.saw_Adobe_marker != 0;

    const bool whole = guarded(d, [&] {
        while (d.cinfo.output_scanline < height) {
            uchar* out = bits + bytesPerLine * d.cinfo.output_scanline;
            JSAMPROW target = components == 3 ? out : row.data();
            if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1)
                abandonDecode(reinterpret_cast<j_common_ptr>(&d.cinfo));
            if (components == 1) {
                for (unsigned x = 0; x < width; ++x)
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
            } else if (components == 4) {
                for (unsigned x = 0; x < width; ++x) {
                    const JSAMPLE* p = &row[4 * x];
                    const unsigned k = inverted ? p[3] : 255u - p[3];
                    for (int c = 0; c < 3; ++c)
                        out[3 * x + c] = scale255(inverted ? p[c] : 255u - p[c], k);
                }
            }
        }
        // Reads on to the end-of-image marker; a file that stops short of it is refused.
        jpeg_finish_decompress(&d.cinfo);
    });
    if (!whole) return {};
    return image;
}

QImage loadPicture(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return decodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()),
                      static_cast<size_t>(bytes.size()));
}

// The override is set by tests before any window loads a picture; windows live on the GUI
// thread only, so it needs no lock.
QString pictureDirectory() {
    const QString& chosen = pictureDirectoryOverride();
    if (!chosen.isEmpty()) return chosen;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/tarvel/pictures"));
}

void setPictureDirectory(const QString& directory) {
    pictureDirectoryOverride() = directory;
}

QImage loadNamedPicture(const QString& name) {
    return loadPicture(pictureDirectory() + QLatin1Char('/') + name);
}

} // namespace tarvel
