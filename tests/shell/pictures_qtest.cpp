// The JPEG loader over the shipped pictures and over broken files, the picture box, and the
// font substitutions.
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "shell/fonts.h"
#include "shell/picturebox.h"
#include "shell/pictures.h"

using namespace tarvel;

namespace {

QString shippedDirectory() {
    return qEnvironmentVariable("TARVEL_TEST_PICTURES");
}

QByteArray readAll(const QString& path) {
    // A file that cannot be opened gives an empty array, not an error; the caller checks the size.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage decode(const QByteArray& bytes) {
    return decodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()),
                      static_cast<size_t>(bytes.size()));
}

// Encodes `pixels` (rows of width * components samples) with libjpeg: quality 100, no chroma
// subsampling, so that the decoded samples stay within a few steps of the input.
QByteArray encode(int width, int height, J_COLOR_SPACE space, int components,
                  const std::vector<uint8_t>& pixels, bool adobeMarker = true) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    // libjpeg needs the error manager in place before jpeg_create_compress(). The standard one
    // ends the process on a fatal error, so callers must pass a colour space and component count
    // that fit together.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    // With a null buffer and size 0 libjpeg allocates the output with malloc and grows it as
    // needed. Both variables hold the final values only after jpeg_finish_compress(), and the
    // buffer is the caller's to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = space;
    // The defaults depend on in_color_space, so that is set first; they also overwrite quality,
    // sampling factors and the Adobe flag, so those are set afterwards, and before
    // jpeg_start_compress().
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // jpeg_write_scanlines() advances next_scanline, which ends the loop. The cast drops const
        // only because libjpeg's row type lacks it; the compressor just reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(c.next_scanline) * width * components]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// Every pixel of `image` within `tolerance` of `expected` in each channel.
bool allNear(const QImage& image, QRgb expected, int tolerance) {
    // An image without pixels passes, so callers check isNull() first. A difference equal to the
    // tolerance still counts as near.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(expected)) > tolerance ||
                std::abs(qGreen(p) - qGreen(expected)) > tolerance ||
                std::abs(qBlue(p) - qBlue(expected)) > tolerance)
                return false;
        }
    return true;
}

} // namespace

// The tests share one piece of state, the picture directory, which is global to the program. Those
// that set it rely on cleanup() to undo it, so no test depends on the one that ran before.
class PicturesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A failure here makes QtTest skip the test functions, giving one clear message instead of
        // a failure for each picture.
        QVERIFY2(QDir(shippedDirectory()).exists(), "TARVEL_TEST_PICTURES must name the pictures");
    }
    // An empty name brings back the default directory; defaultDirectoryFollowsTheExecutable()
    // relies on that after other tests have set their own.
    void cleanup() { setPictureDirectory(QString()); }

    void shippedPicturesLoad_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The sizes are those of the shipped files themselves, so a picture replaced by one of
        // another size needs its row changed.
        QTest::newRow("about") << QStringLiteral("Киров 4.jpg") << QSize(400, 300);
        QTest::newRow("breeds") << QStringLiteral("Аппорт.jpg") << QSize(320, 240);
        QTest::newRow("dogs, hound") << QStringLiteral("Малягурт.jpg") << QSize(320, 240);
        QTest::newRow("dogs, hare") << QStringLiteral("Заяц.jpg") << QSize(320, 240);
        QTest::newRow("trials") << QStringLiteral("Лисица.jpg") << QSize(320, 240);
        QTest::newRow("descendants") << QStringLiteral("потомки.jpg") << QSize(320, 240);
        QTest::newRow("shows") << QStringLiteral("Выставка.jpg") << QSize(520, 160);
    }
    void shippedPicturesLoad() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        setPictureDirectory(shippedDirectory());
        const QImage image = loadNamedPicture(name);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), QImage::Format_RGB888);
        // A picture, not a flat fill: the corners and the centre differ.
        QVERIFY(image.pixel(0, 0) != image.pixel(size.width() / 2, size.height() / 2) ||
                image.pixel(0, size.height() - 1) !=
                    image.pixel(size.width() / 2, size.height() / 2));
    }

    // A sharp four-colour pattern at an odd width (RGB888 rows are padded to 4 bytes) catches
    // swapped channels and a wrong row stride.
    void rgbPatternDecodesInPlace() {
        // A row holds 37 * 3 = 111 bytes but takes 112 in the QImage, so a decoder that packs its
        // rows would be one byte further off on each line.
        const int w = 37, h = 23;
        std::vector<uint8_t> pixels(size_t(w) * h * 3);
        const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 40, 210),
                                 qRgb(250, 250, 250)};
        // The colours meet at x = 16 and y = 8, both multiples of the 8-pixel JPEG block, so no
        // block mixes two colours. For example (20, 3) gives 1 + 0, the second colour, and (20,
        // 10) gives 1 + 2, the fourth.
        auto quadrant = [&](int x, int y) { return (x < 16 ? 0 : 1) + (y < 8 ? 0 : 2); };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = colours[quadrant(x, y)];
                uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
                p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c));
            }
        const QImage image = decode(encode(w, h, JCS_RGB, 3, pixels));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(w, h));
        // Away from the block edges, where the compression rings.
        QVERIFY(allNear(image.copy(0, 0, 8, 8), colours[0], 8));
        // The right-hand samples start at 24 and run 13 pixels to the last column, 36; the lower
        // ones start at 16 and run 7 rows to the last, 22. That covers the partly filled blocks at
        // the edges of the picture as well.
        QVERIFY(allNear(image.copy(24, 0, 13, 8), colours[1], 8));
        QVERIFY(allNear(image.copy(0, 16, 8, 7), colours[2], 8));
        QVERIFY(allNear(image.copy(24, 16, 13, 7), colours[3], 8));
    }

    void otherColourSpacesDecode_data() {
        QTest::addColumn<int>("space");
        QTest::addColumn<bool>("adobe");
        // One pixel's samples; their number is also the component count, 1 for grey and 4 for
        // CMYK. The lengths are given explicitly because some samples contain zero bytes, which
        // would end a plain C string.
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("grayscale")
            << int(JCS_GRAYSCALE) << false << QByteArray("\x80", 1) << qRgb(128, 128, 128);
        // Adobe-marked CMYK stores ink inverted (255 = none): full magenta and yellow is red.
        QTest::newRow("cmyk, adobe")
            << int(JCS_CMYK) << true << QByteArray("\xff\x00\x00\xff", 4) << qRgb(255, 0, 0);
        // Cyan and magenta 255 mean no ink, yellow 0 full ink, black 0x80 = 128 about half: red
        // and green become 255 * 128 / 255 = 128, blue 0 * 128 / 255 = 0.
        QTest::newRow("cmyk, adobe, half black")
            << int(JCS_CMYK) << true << QByteArray("\xff\xff\x00\x80", 4) << qRgb(128, 128, 0);
        // Without the marker the values mean ink directly (0 = none), so these bytes are the
        // complement of the first CMYK row and must give the same red.
        QTest::newRow("cmyk, plain")
            << int(JCS_CMYK) << false << QByteArray("\x00\xff\xff\x00", 4) << qRgb(255, 0, 0);
    }
    void otherColourSpacesDecode() {
        QFETCH(int, space);
        QFETCH(bool, adobe);
        QFETCH(QByteArray, sample);
        QFETCH(QRgb, expected);
        const int w = 19, h = 11, components = int(sample.size());
        std::vector<uint8_t> pixels;
        // A flat fill leaves no edges to ring, so the tolerance can be 3 here, against 8 for the
        // pattern, and the odd size still leaves partly filled blocks.
        for (int i = 0; i < w * h; ++i)
            pixels.insert(pixels.end(), sample.begin(), sample.end());
        const QImage image = decode(encode(w, h, J_COLOR_SPACE(space), components, pixels, adobe));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(w, h));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QVERIFY2(allNear(image, expected, 3),
                 qPrintable(QStringLiteral("got %1").arg(image.pixel(5, 5), 6, 16)));
    }

    void brokenFilesGiveNullImages_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = readAll(shippedDirectory() + QStringLiteral("/Лисица.jpg"));
        // Guards the rows below: if the picture could not be read, the cut and patched variants
        // would be made from an empty array.
        QVERIFY(whole.size() > 1000);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << whole.left(300);
        QTest::newRow("cut in half") << whole.left(whole.size() / 2);
        // Only the last two bytes are gone. libjpeg by itself merely warns of a missing end and
        // supplies a marker of its own, so the loader has to be stricter to give a null image.
        QTest::newRow("cut before the end marker") << whole.left(whole.size() - 2);
        // The copy detaches at the first write, so `whole` stays intact. FF D9 is the end-of-image
        // marker; in the middle of the data it stops the scan before the remaining rows are there.
        QByteArray marker = whole;
        marker[marker.size() / 2] = char(0xff);
        marker[marker.size() / 2 + 1] = char(0xd9);
        QTest::newRow("marker inside the scan data") << marker;
        // The fixed seed gives the same bytes on every run, as the standard defines the output of
        // mt19937, so a failure can be repeated.
        std::mt19937 rnd(1);
        QByteArray garbage(4096, 0);
        for (char& c : garbage)
            c = char(rnd());
        QTest::newRow("garbage") << garbage;
        // The start marker takes the decoder past the first signature check, so the garbage
        // reaches the parsing of markers, unlike in the row before.
        QTest::newRow("garbage after a start marker") << QByteArray("\xff\xd8\xff", 3) + garbage;
        QByteArray noFrame("\xff\xd8\xff\xd9", 4);
        QTest::newRow("start and end marker only") << noFrame;
    }
    void brokenFilesGiveNullImages() {
        QFETCH(QByteArray, bytes);
        // Each row goes through both entries, the decoder in memory and the loader from disk,
        // which must agree on a null image.
        QVERIFY(decode(bytes).isNull());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("broken.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed before loading, so that the buffered bytes are in the file when loadPicture()
        // opens it.
        f.close();
        QVERIFY(loadPicture(path).isNull());
    }

    void missingFileGivesNullImage() {
        QTemporaryDir dir;
        QVERIFY(loadPicture(dir.filePath(QStringLiteral("нет.jpg"))).isNull());
        setPictureDirectory(dir.path());
        // The name is that of a shipped picture, so the null image comes from the empty directory
        // set above and not from an unknown name.
        QVERIFY(loadNamedPicture(QStringLiteral("Киров 4.jpg")).isNull());
    }

    // The pictures live beside the program; the working directory (the data files) is no
    // part of the search.
    void defaultDirectoryFollowsTheExecutable() {
        // A program in /opt/x/bin must look in /opt/x/share/tarvel/pictures; cleanPath() resolves
        // the "..", so the strings can be compared directly.
        const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                 QStringLiteral("/../share/tarvel/pictures"));
        QCOMPARE(pictureDirectory(), expected);
        const QString before = QDir::currentPath();
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QString after = pictureDirectory();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave later tests in a temporary directory that is being removed.
        QDir::setCurrent(before);
        QCOMPARE(after, expected);
    }

    void pictureBoxKeepsAspectAndCentres() {
        QImage red(40, 20, QImage::Format_RGB888);
        red.fill(Qt::red);
        PictureBox box;
        box.setImage(red);
        QCOMPARE(box.sizeHint(), QSize(40, 20));
        // A 40 x 20 picture in a 100 x 100 box is scaled by min(100 / 40, 100 / 20) = 2.5 to 100 x
        // 50, which leaves 25 rows free above and below.
        box.resize(100, 100);
        const QImage shot = box.grab().toImage();
        QCOMPARE(shot.pixelColor(50, 50), QColor(Qt::red));
        // Near the left edge: red here proves that the picture was enlarged, since at its own
        // size, centred, it would cover only columns 30 to 69.
        QCOMPARE(shot.pixelColor(2, 30), QColor(Qt::red));
        QVERIFY(shot.pixelColor(50, 20) != QColor(Qt::red)); // above the picture: 25 to 75
        QVERIFY(shot.pixelColor(50, 80) != QColor(Qt::red)); // below it
    }

    void pictureBoxWithoutPictureDrawsAFrame() {
        PictureBox box;
        box.setPictureName(QStringLiteral("нет такой.jpg"));
        // A name that cannot be loaded leaves the box with a null image, and painting it must
        // still work.
        QVERIFY(box.image().isNull());
        box.resize(60, 40);
        const QImage shot = box.grab().toImage();
        // A pixel on the left edge against one in the middle: they differ only if something is
        // drawn along the border, whatever colours the style uses.
        QVERIFY(shot.pixelColor(0, 20) != shot.pixelColor(30, 20));
    }

    void fontNamesResolveToLiberation_data() {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("family");
        QTest::newRow("Times New Roman Cyr")
            << QStringLiteral("Times New Roman Cyr") << QStringLiteral("Liberation Serif");
        QTest::newRow("Times New Roman")
            << QStringLiteral("Times New Roman") << QStringLiteral("Liberation Serif");
        QTest::newRow("Arial Cyr")
            << QStringLiteral("Arial Cyr") << QStringLiteral("Liberation Sans");
    }
    void fontNamesResolveToLiberation() {
        QFETCH(QString, requested);
        QFETCH(QString, family);
        // Installed before the font is made, so that the lookup already finds the substitutes. It
        // runs again for each row, so repeating it must do no harm.
        installFontSubstitutions();
        const QFont font(requested, 10);
        // QFontInfo reports the family really used, while QFont::family() would only repeat the
        // requested name. The Liberation fonts must be installed for this to pass.
        QCOMPARE(QFontInfo(font).family(), family);
        // A Cyrillic letter has to be in the chosen font itself, as the program's texts are
        // Russian.
        QVERIFY(QFontMetrics(font).inFont(QChar(0x0416))); // Ж
    }
};

QTEST_MAIN(PicturesTest)
#include "pictures_qtest.moc"
