/*
 * Draws the queued pages into a PDF in memory and only then passes the finished bytes to
 * AtomicFile, so a page that fails to draw leaves the target untouched. The caller tests the
 * printer with printsToFile first. A failure comes back as a ready message made of the document's
 * words, the reason and a sentence on what became of the earlier file.
 */
#include "print/printfile.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QPrinter>

#include <cerrno>
#include <filesystem>

#include "print/page/pagequeue.h"
#include "print/page/pedigree_page.h"
#include "records/atomicfile.h"
#include "records/layout.h"

namespace tarvel {

// PDF format without a file name does not count as printing to a file: that is how Qt's printer
// stands when no printer is available.
bool printsToFile(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

const PrintFileTexts& pedigreeFileTexts() {
    static const PrintFileTexts texts{"Родословная", "Родословная не напечатана в файл",
                                      "Родословная не записана в файл"};
    return texts;
}

std::string writeFailureText(int errorNumber) {
    switch (errorNumber) {
    case 0:
        return "файл записан не полностью";
    case ENOSPC:
        return "на диске нет места";
    case EDQUOT:
        return "превышена дисковая квота";
    case EFBIG:
        return "файл больше допустимого размера";
    case EACCES:
    case EPERM:
        return "нет прав на запись в эту папку";
    case ENOENT:
    case ENOTDIR:
        return "такой папки нет";
    case EROFS:
        return "диск доступен только для чтения";
    case EISDIR:
        return "это имя папки, а не файла";
    case EIO:
        return "ошибка ввода-вывода";
    default:
        return "ошибка записи (код " + std::to_string(errorNumber) + ")";
    }
}

std::optional<std::string> printPagesToFile(const PageQueue& queue, const PageStore& store,
                                            const QPrinter& printer, const PrintFileTexts& texts) {
    const QString name = printer.outputFileName();
    const std::filesystem::path path(QFile::encodeName(name).toStdString());
    const std::string shown = "«" + name.toStdString() + "»";
    std::error_code ec;
    // The link itself is looked at, so a dangling symbolic link counts as an existing file, in
    // line with the rename in AtomicFile, which replaces the link.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    const std::string kept =
        existed ? "Прежний файл " + shown + " остался без изменений." : "Файл не создан.";
    // The registry's own files (the program's working folder holds them) are never replaced
    // by a printed page.
    if (isDataFileName(path.filename().string()))
        return texts.notWritten + " " + shown +
               ": это имя файла данных реестра, страница заменила бы его.\n\n" + kept;

    QByteArray pdf;
    {
        // The block ends the writer, then the buffer, before `pdf` is read.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // The pages are drawn on this writer and not on the printer, so the resolution and the
        // layout, with the caller's landscape, have to be carried over.
        writer.setPdfVersion(printer.pdfVersion());
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        writer.setTitle(printer.docName().isEmpty() ? QString::fromStdString(texts.title)
                                                    : printer.docName());
        writer.setCreator(QStringLiteral("ТАРВЕЛЬ"));
        if (printPages(queue, store, writer) != PrintFailure::None)
            return texts.notPrinted + " " + shown + ": страница отчёта не " + "получилась.\n\n" +
                   kept;
    }
    AtomicFile out(path);
    // The first step that fails stops the chain, and errorNumber() then gives that step's reason;
    // the destructor of `out` removes an unfinished temporary file.
    if (!out.open() || !out.write(std::string_view(pdf.constData(), size_t(pdf.size()))) ||
        !out.commit())
        return texts.notWritten + " " + shown + ": " + writeFailureText(out.errorNumber()) +
               ".\n\n" + kept;
    return std::nullopt;
}

} // namespace tarvel
