#include "print/page/pagequeue.h"

namespace tarvel {

std::string PageStore::add(QPicture page, QSizeF sizeMm, QSizeF extentMm) {
    std::string name = "page" + std::to_string(++counter_) + ".pic";
    pages_[name] = Page{std::move(page), sizeMm, extentMm.isEmpty() ? sizeMm : extentMm};
    return name;
}

const QPicture* PageStore::picture(const std::string& name) const {
    auto it = pages_.find(name);
    return it == pages_.end() ? nullptr : &it->second.picture;
}

QSizeF PageStore::sizeMm(const std::string& name) const {
    auto it = pages_.find(name);
    return it == pages_.end() ? QSizeF() : it->second.sizeMm;
}

QSizeF PageStore::extentMm(const std::string& name) const {
    auto it = pages_.find(name);
    return it == pages_.end() ? QSizeF() : it->second.extentMm;
}

} // namespace tarvel
