// The lists of the breeding-analysis windows, over rows the analysis has computed (an
// OrderedView): the common ancestors of a dog or a test mating, largest contribution first,
// and a breed's average F by year of birth. Every cell is a value of the list's own; nothing
// is read from a file and no record buffer is changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "browse/engine/listdecl.h"
#include "browse/lists/orderedview.h"

namespace tarvel {

struct AncestorRow {
    int64_t id = 0;
    std::string name;        // UTF-8
    std::string generations; // "III,IV–IV", UTF-8
    double ownF = 0;
    double contribution = 0;
};

// "15,625 %": a share in percent with `decimals` decimals, the Russian way.
std::string percentCell(double share, int decimals);

class AncestorList {
public:
    explicit AncestorList(FileSet& files);
    AncestorList(const AncestorList&) = delete; // the declaration points into it
    AncestorList& operator=(const AncestorList&) = delete;
    void setRows(std::vector<AncestorRow> rows);
    const std::vector<AncestorRow>& rows() const { return rows_; }
    const ListDecl& decl() const { return decl_; }
    OrderedView& view() { return view_; }

private:
    std::vector<AncestorRow> rows_;
    OrderedView view_;
    std::array<uint8_t, 3> id_{}; // DECIMAL(5), as DOG:ID
    std::string name_ = std::string(30, ' '), generations_ = std::string(80, ' '),
                ownF_ = std::string(10, ' '), contribution_ = std::string(10, ' ');
    ListDecl decl_;
};

struct YearRow {
    int year = 0; // 0: no valid date of birth
    int64_t dogs = 0;
    double meanF = 0, maxF = 0;
    int64_t inbred = 0;
};

class YearList {
public:
    explicit YearList(FileSet& files);
    YearList(const YearList&) = delete;
    YearList& operator=(const YearList&) = delete;
    void setRows(std::vector<YearRow> rows);
    const std::vector<YearRow>& rows() const { return rows_; }
    const ListDecl& decl() const { return decl_; }
    OrderedView& view() { return view_; }

private:
    std::vector<YearRow> rows_;
    OrderedView view_;
    std::string year_ = std::string(12, ' '), dogs_ = std::string(8, ' '),
                mean_ = std::string(10, ' '), max_ = std::string(10, ' '),
                inbred_ = std::string(8, ' ');
    ListDecl decl_;
};

} // namespace tarvel
