// Report pages: each page is a vector image (QPicture) kept in a PageStore under a short
// name; a report's PageQueue lists the names of its pages in order (PRINTPREVIEWIMAGE).
#pragma once

#include <QPicture>
#include <QSizeF>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace tarvel {

constexpr size_t kPageNameSize = 80; // PRINTPREVIEWIMAGE

struct PageQueue {
    std::vector<std::string> entries; // one name per page, first page first
};

class PageStore {
public:
    // Keeps `page` (drawn in millimetres on a sheet of `sizeMm`, everything it draws within
    // `extentMm` from the corner; empty: the whole sheet) and returns its name (at most
    // kPageNameSize characters).
    std::string add(QPicture page, QSizeF sizeMm, QSizeF extentMm = {});
    const QPicture* picture(const std::string& name) const;
    QSizeF sizeMm(const std::string& name) const;
    QSizeF extentMm(const std::string& name) const;
    void clear() { pages_.clear(); }

private:
    struct Page {
        QPicture picture;
        QSizeF sizeMm;
        QSizeF extentMm;
    };
    std::map<std::string, Page> pages_;
    int counter_ = 0;
};

} // namespace tarvel
