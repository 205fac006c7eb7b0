// The pedigree page: one landscape page drawn with QPainter in millimetres from the corner of
// the report area (296 x 212 mm, placed 1 mm from the sheet's top and left edges), and the
// ways to get it on paper: a vector page image, a PDF, the replay of queued pages.
#pragma once

#include <QByteArray>
#include <QPicture>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "print/core/pedigree.h"

class QIODevice;
class QPainter;
class QPagedPaintDevice;

namespace tarvel {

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

// Marks of the ancestors that occur more than once on the page (the data tool's
// --mark-repeats): a small number beside the name in every slot that shows such an ancestor,
// and a legend below the tree giving, for each number, the ancestor's name and the
// generations of its occurrences ("III,IV–IV").
struct RepeatMarks {
    std::array<int, kSlots> mark{}; // slot s at index s-1: 0 for none, else 1, 2, ...
    struct Entry {
        int mark;
        QString name;
        QString notation;
    };
    std::vector<Entry> legend; // in mark order
};

// One text of the page as it is drawn.
//
// Every item has a box: the layout's x, y, width and height (an item of natural width reaches
// to the next item on its line). Its text must end one blank before the next item's box on
// its line (or the column's line), and inside its own box. A text too long for that is first
// condensed, down to kMinStretch of its width, then made smaller, down to kMinPoints; only a
// text that even then does not fit is cut, after its last whole letter that fits. Nothing is
// clipped, so no letter is ever drawn in part.
struct PageText {
    QRectF box;    // mm
    double limit;  // mm: x where the text must end
    QString text;  // as drawn
    double points; // the layout's size
    bool bold;
    QRgb colour;
    double baseline;               // mm
    double scaleX = 1, scaleY = 1; // the fit: horizontal and vertical scale of the drawn text
    int partOf = -1;               // a repeat mark: the index of the name it stands beside
};
constexpr double kMinStretch = 0.7;
constexpr double kMinPoints = 6;

// The page's texts, laid out (the header first, then slots 1..30, then the marks and their
// legend when `marks` is given). REQUIRES: a QGuiApplication exists.
std::vector<PageText> layOutPedigreePage(const Pedigree& d, const RepeatMarks* marks = nullptr);

// The page's red lines, in mm: {x1, y1, x2, y2}.
struct PageLine {
    double x1, y1, x2, y2;
};
const std::vector<PageLine>& pedigreePageLines();

// Draws the page. The painter's coordinates are millimetres with the origin at the report
// area's corner; its state is the same on return.
void drawPedigreePage(QPainter& p, const Pedigree& d, const RepeatMarks* marks = nullptr);
// Draws one laid-out text, the painter in millimetres.
void drawPageText(QPainter& p, const PageText& t);

// The page as a vector image in millimetres, origin at the report area's corner, with the
// report area as its bounding rectangle, and the extent of what it draws (from the area's
// corner: everything drawn lies within 0..width, 0..height).
struct RenderedPage {
    QPicture picture;
    QSizeF extentMm;
};
RenderedPage renderPedigreePage(const Pedigree& d, const RepeatMarks* marks = nullptr);
inline QPicture renderPedigreePicture(const Pedigree& d) {
    return renderPedigreePage(d).picture;
}

// Draws a page image so that its millimetres are the painter's current units, on a device of
// any resolution. (QPainter::drawPicture by itself scales a picture by the ratio of the
// device's resolution to the picture's, which on a 1200 dpi PDF or printer would draw the
// page 12.5 times too large; this undoes that scale.)
void playPage(QPainter& p, const QPicture& page);

// Why queued pages did not print.
enum class PrintFailure {
    None,
    MissingPage, // a queued name has no page in the store
    CannotBegin, // the device could not be painted on (no printer, a file that cannot open)
    CannotNewPage,
    CannotFinish,
};
// An English reason, for the data tool's messages.
const char* printFailureText(PrintFailure f);

// Where a page goes on a sheet: the report area's corner and its scale. The area is placed
// 1 mm from the sheet's top and left edges at full size when what is drawn (`extentMm`
// from the corner) then lies inside the printable area `printableMm` (in mm on the sheet);
// else at full size as near that place as the printable area allows; and only a page whose
// drawing is larger than the printable area is scaled down, keeping its aspect, to fit it.
struct PagePlacement {
    QPointF cornerMm; // on the sheet
    double scale;
};
PagePlacement placePage(QSizeF extentMm, QRectF printableMm);

// Replays the queued pages onto `device` in order, one sheet each, in landscape, each placed
// by placePage on the device's printable area. Prints nothing when a queued name has no page.
PrintFailure printPages(const PageQueue& queue, const PageStore& store, QPagedPaintDevice& device);

// The PDF the data tool writes, page by page onto `out`: A4 landscape sheets without margins,
// each page placed as printPages places it. Nothing is kept of a page once it is added.
class PdfPageWriter {
public:
    explicit PdfPageWriter(QIODevice& out);
    ~PdfPageWriter();
    PdfPageWriter(const PdfPageWriter&) = delete;
    PdfPageWriter& operator=(const PdfPageWriter&) = delete;
    PrintFailure add(const RenderedPage& page);
    // Ends the document; `out` then holds the whole PDF (whatever `out` did with the bytes).
    PrintFailure finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The same PDF in memory. Nothing when Qt cannot make it (with the reason).
std::optional<QByteArray> pedigreePdf(const std::vector<RenderedPage>& pages,
                                      QString* error = nullptr);

// One page written to `path` as a PDF. False with a reason in `error` when the file cannot be
// written.
bool writePedigreePdf(const Pedigree& d, const QString& path, QString* error = nullptr);

} // namespace tarvel
