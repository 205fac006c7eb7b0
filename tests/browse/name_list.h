// A dog list in name order limited to the breed in G_Poroda, wired as the tests and the
// benchmarks use it: the view and the list parameters of one sort order with text stops.
#pragma once

#include <string>

#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"

namespace tarvel::test {

inline StoreViewSpec nameListView(Session* s) {
    const FileDef& dogs = fileDef(FileId::DOGS);
    StoreViewSpec vs;
    vs.base = FileId::DOGS;
    vs.orderKeys = {keyIndex(dogs, "DOG:KEY_NAME")};
    vs.rangeComponents = {1};
    vs.filter = [s] { return s->dog.poroda() == s->g.poroda; };
    return vs;
}

inline ListSpec nameListSpec(Session* s) {
    const FileDef& dogs = fileDef(FileId::DOGS);
    ListSpec ls;
    ls.base = FileId::DOGS;
    ls.orders = {
        {keyIndex(dogs, "DOG:KEY_NAME"), fieldIndex(dogs, "DOG:NAME"), DistributionKind::Text}};
    ls.readAhead = true;
    ls.distributionFromBufferWhenEmpty = true;
    ls.rangeField = fieldIndex(dogs, "DOG:PORODA_");
    ls.rangeSource = [s] { return s->g.poroda; };
    ls.setRangeSource = [s](int64_t v) { s->g.poroda = v; };
    ls.rowFromRecord = [s](Row& r) {
        r.cells = {s->dog.name()};
        r.hidden = {std::string(s->dog.nameBytes()), std::to_string(s->dog.poroda())};
    };
    ls.recordFromRow = [s](const Row& r) {
        s->dog.setNameBytes(r.hidden[0]);
        s->dog.setPoroda(std::stoll(r.hidden[1]));
    };
    return ls;
}

} // namespace tarvel::test
