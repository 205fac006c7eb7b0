// Reading a PDF back as a person's eye would: the words with their boxes, from
// `pdftotext -bbox` (poppler-utils), converted to millimetres.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace tarvel::testing {

// A point is 1/72 inch and an inch 25.4 mm, so an A4 width of 595.276 points comes out as 210 mm.
constexpr double kMmPerPoint = 25.4 / 72;

struct PdfWord {
    double x0, y0, x1, y1; // mm from the sheet's top-left corner
    QString text;
    // Counted from 0, an index into `PdfText::pagesMm`.
    int page;
};

struct PdfText {
    // Stays false until the output has been read through; a document without words still ends with
    // true.
    bool ok = false;
    QString error;
    std::vector<QSizeF> pagesMm;
    std::vector<PdfWord> words;
};

// The ampersand has to come last: "&amp;lt;" stands for the literal text "&lt;", and replacing
// "&amp;" first would turn it into "<".
inline QString unescapeXml(QString s) {
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

// Returns the tool's standard output, or an empty string on failure. `error` may be null.
inline QString runTool(const QString& tool, const QStringList& args, QString* error) {
    QProcess p;
    p.start(tool, args);
    // The wait also fails when the tool could not be started, so a missing program ends here too,
    // as does a run longer than 60 seconds.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = tool + QLatin1String(" failed: ") +
                     QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline PdfText readPdfWords(const QString& pdf) {
    PdfText out;
    // The final "-" sends the result to standard output, so no temporary file is needed.
    const QString html = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}, &out.error);
    if (html.isEmpty()) return out;
    static const QRegularExpression pageRe(
        QString::fromLatin1(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
    // The text group can stop at the first "<" because one inside a word arrives escaped.
    static const QRegularExpression wordRe(QString::fromLatin1(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    // Pages and words in document order: each word belongs to the last page opened before it.
    std::vector<qsizetype> pageStarts;
    for (auto it = pageRe.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Matches come in document order, so the starts are ascending, as the binary search below
        // requires, and run parallel to `pagesMm`.
        pageStarts.push_back(m.capturedStart());
        out.pagesMm.emplace_back(m.captured(1).toDouble() * kMmPerPoint,
                                 m.captured(2).toDouble() * kMmPerPoint);
    }
    for (auto it = wordRe.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // With pages starting at 100 and 900, a word at 950 has two starts before it and gets page
        // 1; a word at 500 gets page 0.
        const int page =
            int(std::upper_bound(pageStarts.begin(), pageStarts.end(), m.capturedStart()) -
                pageStarts.begin()) -
            1;
        out.words.push_back(
            {m.captured(1).toDouble() * kMmPerPoint, m.captured(2).toDouble() * kMmPerPoint,
             m.captured(3).toDouble() * kMmPerPoint, m.captured(4).toDouble() * kMmPerPoint,
             unescapeXml(m.captured(5)), page});
    }
    out.ok = true;
    return out;
}

} // namespace tarvel::testing
