// The pedigree page: one landscape page drawn with QPainter in millimetres from the corner of
// the report area (296 x 212 mm, placed 1 mm from the sheet's top and left edges), and the
// ways to get it on paper: a vector page image, a PDF, the replay of queued pages.
#pragma once

#include <QPicture>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <string_view>

class QPainter;
class QPagedPaintDevice;

namespace tarvel {

struct Pedigree;
struct PageQueue;
class PageStore;

constexpr double kReportAreaWidthMm = 296;
constexpr double kReportAreaHeightMm = 212;
constexpr double kReportAreaOffsetMm = 1; // from the sheet's top and left edges
inline QSizeF reportAreaSizeMm() {
    return {kReportAreaWidthMm, kReportAreaHeightMm};
}

// The page's font family, and its substitution by Liberation Serif (metric-compatible,
// with Cyrillic) unless a substitution has been set already. Idempotent; the drawing calls it.
// REQUIRES: a QGuiApplication exists.
inline constexpr const char* kReportFamily = "Times New Roman Cyr";
void ensureReportFonts();

// ---- the text rules of the page ----
// A record field as printed: its first `chars` characters (0: whole) of the Windows-1251
// bytes, every control character (bytes 0x00-0x1F and 0x7F, and 0x98, which the code page
// leaves unassigned and which decodes to a C1 control) shown as a blank, trailing blanks
// dropped.
QString fieldText(std::string_view cp1251, int chars = 0);
// A day number as day.month.year with a two-digit month and a four-digit year, the day
// zero-filled or not; blank for 0 and for every value that is no valid day number (below 4
// or after 31 December 9999).
QString dateText(int32_t day, bool zeroFilledDay);

// Draws the page. The painter's coordinates are millimetres with the origin at the report
// area's corner; its state is the same on return.
void drawPedigreePage(QPainter& p, const Pedigree& d);

// The page as a vector image in millimetres, origin at the report area's corner, with the
// report area as its bounding rectangle.
QPicture renderPedigreePicture(const Pedigree& d);

// Draws a page image so that its millimetres are the painter's current units, on a device of
// any resolution. (QPainter::drawPicture by itself scales a picture by the ratio of the
// device's resolution to the picture's, which on a 1200 dpi PDF or printer would draw the
// page 12.5 times too large; this undoes that scale.)
void playPage(QPainter& p, const QPicture& page);

// Writes the page as a one-page PDF: A4 landscape without margins, the report area 1 mm from
// the sheet's top and left edges at full size (what lies below 209 mm of the area, where
// nothing is drawn, falls off the sheet). False with a reason in `error` when the file cannot
// be written.
bool writePedigreePdf(const Pedigree& d, const QString& path, QString* error = nullptr);

// Replays the queued pages onto `device` in order, one sheet each, in landscape: each page is
// scaled, keeping its aspect, to fit the device's printable area and placed at that area's
// top-left corner. False with a reason in `error` when the device cannot be painted on or a
// queued name has no page.
bool printPages(const PageQueue& queue, const PageStore& store, QPagedPaintDevice& device,
                QString* error = nullptr);

} // namespace tarvel
