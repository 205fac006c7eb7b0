// The pedigree of a registry, loaded once from DOGS: every dog with the few fields the analyses
// use, and the graph of their parents. A parent number leads to a dog the way the pedigree
// page's reads by DOG:KEY_ID do: 0, a number no dog has, or a number with a damaged digit is an
// unknown parent; a dog numbered 0 is nobody's parent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pedigree_graph.h"

namespace tarvel {
class StoreFile;
}

namespace tarvel::analysis {

struct RegistryDog {
    int32_t id = 0;                 // DOG:ID
    int32_t breed = 0;              // DOG:PORODA_
    int32_t born = 0;               // DOG:DATA_ROD, a day number (maybe not a valid one)
    int32_t father = 0, mother = 0; // DOG:FATHER_, DOG:MOTHER_ as read (a damaged digit as 9)
    bool fatherDamaged = false, motherDamaged = false;
    std::array<char, 6> pol{}; // DOG:POL, raw Windows-1251
    uint32_t nameAt = 0;       // DOG:NAME without trailing blanks, in the name store
    uint8_t nameLength = 0;
};

class Registry {
public:
    // Takes one DOGS record image after another, in the store's order, then builds the graph.
    void add(std::span<const uint8_t> dogRecord);
    void finish();

    const PedigreeGraph& graph() const { return graph_; }
    int32_t size() const { return int32_t(dogs_.size()); }
    // The dog of a node of the graph.
    const RegistryDog& dog(int32_t node) const { return dogs_[size_t(graph_.inputOf(node))]; }
    // The node of the dog a number names (as a parent number names it), kNone when none.
    int32_t nodeOfId(int64_t id) const;
    // DOG:NAME of a node's dog: raw Windows-1251, and UTF-8; both without trailing blanks.
    std::string_view nameBytes(int32_t node) const;
    std::string name(int32_t node) const;
    // DOG:POL without trailing blanks, raw.
    std::string_view polBytes(int32_t node) const;
    // "КОБЕЛЬ" exactly (trailing blanks ignored): the word the lists take for a male.
    bool isMaleWord(int32_t node) const;
    // A male whatever the case of the letters ("кобель" too).
    bool isMale(int32_t node) const;

private:
    std::vector<RegistryDog> dogs_; // in the store's order (the graph's input order)
    std::string names_;
    std::vector<int32_t> byId_; // input index by id + kMaxId, -1 when none
    PedigreeGraph graph_;
};

// Reads every record of the open DOGS file into `out` and builds its graph. Returns the
// store's code (kOk, or the error that stopped the reading; the file's error state has it).
int loadRegistry(StoreFile& dogs, Registry& out);

} // namespace tarvel::analysis
