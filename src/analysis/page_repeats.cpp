/*
 * Groups the slots of a page by dog id, then walks them again to build one record per repeated
 * dog, its generations split by side.
 */
#include "analysis/page_repeats.h"

#include <map>

#include "analysis/notation.h"

namespace tarvel::analysis {

bool onSireSide(int slot) {
    // Each step goes down to the child's slot: 12 leads to 5, then 2, the dam's side.
    while (slot > 2)
        slot = (slot - 1) / 2;
    return slot == 1;
}

int generationOfSlot(int slot) {
    int g = 1;
    while (slot > lastSlot(g))
        ++g;
    return g;
}

std::vector<PageRepeat> pageRepeats(const Pedigree& page) {
    std::map<int64_t, std::vector<int>> slotsOf;
    for (int s = 1; s <= kSlots; ++s)
        if (const int64_t id = page.db(s).id(); id != 0) slotsOf[id].push_back(s);
    std::vector<PageRepeat> out;
    for (int s = 1; s <= kSlots; ++s) {
        const int64_t id = page.db(s).id();
        if (id == 0) continue;
        const std::vector<int>& slots = slotsOf[id];
        // Slots were gathered in ascending order, so only a dog's first slot passes here and its
        // later ones add no second record.
        if (slots.size() < 2 || slots.front() != s) continue;
        PageRepeat r;
        r.id = id;
        r.name = page.db(s).name();
        r.inSlots = slots;
        for (int k : slots)
            (onSireSide(k) ? r.sireGenerations : r.damGenerations).push_back(generationOfSlot(k));
        r.notation = occurrenceNotation(r.sireGenerations, r.damGenerations);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace tarvel::analysis
