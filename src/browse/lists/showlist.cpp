#include "browse/lists/showlist.h"

namespace tarvel {

ListDecl showList(FileSet& files) {
    FileSet* fs = &files;
    ListDecl d;
    d.base = FileId::VYSTAV;
    d.orders = {{keyOf("VYS:KEY_NSOB"), DistributionKind::None}};
    d.range = RangeDecl{fieldOf("VYS:NSOB"), "DOG:ID"};
    d.filter = [fs] { return fs->vystav.nsob() == fs->dog.id(); };
    d.lookups = {{fieldOf("VYS:KLASS_"), keyOf("KLA:KEY_NKLA")},
                 {fieldOf("VYS:OCENKA_"), keyOf("OCE:KEY_NOCE")}};
    d.cells = {
        {"VYS:DATE", picture::date()},
        {"VYS:NAIM", picture::text(30)},
        {"VYS:EKSP", picture::text(20)},
        // The joins leave a blank buffer when they find nothing: a blank text.
        {"OCE:OCENKA", picture::text(15)},
        // Shown from its bytes, so that a damaged digit shows as one.
        {"VYS:KOCEN", picture::number(3)},
        {"KLA:KLASS", picture::text(10)},
    };
    d.hidden = {"VYS:NSOB", "KLA:NKLA", "OCE:NOCE"};
    return d;
}

} // namespace tarvel
