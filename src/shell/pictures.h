// The JPEG pictures that the windows show: decoding through libjpeg into a QImage, and the
// folder the pictures are shipped in.
#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace tarvel {

// Decodes a JPEG held in memory. Grayscale, RGB/YCbCr and CMYK/YCCK pictures decode to
// Format_RGB888. Anything that is not a whole, sound JPEG (empty, truncated, damaged data,
// a picture larger than kMaxPicturePixels) gives a null image; libjpeg is never allowed to
// end the process.
QImage decodeJpeg(const uint8_t* data, size_t size);

// The largest picture decodeJpeg accepts, in pixels. It keeps a forged header that claims an
// enormous picture from making us allocate gigabytes before the first scanline is read.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 26;

// Reads and decodes a JPEG file; a missing or unreadable file gives a null image.
QImage loadPicture(const QString& fileName);

// The folder holding the shipped pictures: <executable's folder>/../share/tarvel/pictures,
// unless setPictureDirectory chose another. The working directory holds the data files and
// is never searched.
QString pictureDirectory();

// Points pictureDirectory at another folder (tests); an empty text restores the default.
void setPictureDirectory(const QString& directory);

// loadPicture of the picture `name` ("Киров 4.jpg") in pictureDirectory().
QImage loadNamedPicture(const QString& name);

} // namespace tarvel
