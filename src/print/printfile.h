// "Print to file": the queued pages written as a PDF into the file the program's printer is
// set to, so that the file is either the whole new one or, when anything fails, exactly the
// one that was there before.
#pragma once

#include <optional>
#include <string>

class QPrinter;

namespace tarvel {

struct PageQueue;
class PageStore;

// True when `printer` prints into a file rather than to a printer.
bool printsToFile(const QPrinter& printer);

// How the printed document is named in the file and in what the user is told when it was not
// written, in Russian (the words agree with the document's name).
struct PrintFileTexts {
    std::string title;      // the PDF's title when the printer has no document name
    std::string notPrinted; // "... не напечатана в файл": the page could not be drawn
    std::string notWritten; // "... не записана в файл": the file could not be written
};

// The pedigree's texts.
const PrintFileTexts& pedigreeFileTexts();

// Makes the PDF in memory on the printer's page layout and resolution, then writes it to a
// temporary file beside the printer's output file, checked (every write, the size, the
// close), and renames it over that file. Nothing on success; else the message for the user,
// in Russian, saying (in `texts`' words) why and that the earlier file was left as it was.
// REQUIRES: printsToFile(printer).
std::optional<std::string> printPagesToFile(const PageQueue& queue, const PageStore& store,
                                            const QPrinter& printer,
                                            const PrintFileTexts& texts = pedigreeFileTexts());

// Why a file could not be written, in Russian, from the system's error number (0: the file
// came out shorter than it was written).
std::string writeFailureText(int errorNumber);

} // namespace tarvel
