// The engine's copy between the record buffers and a page row, from a list's declaration:
// bytes out and back exactly, the cells' pictures, and the declarations it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "browse/engine/rowbinding.h"
#include "records/codec.h"
#include "support/fixture.h"

using namespace tarvel;

namespace {

// A list over DOGS with a computed value, a plain local, a joined field, and hidden fields.
struct Fixture {
    FileSet files;
    Globals g;
    // Holds 12 blanks because `decl()` declares the local with width 12 over these same bytes; the
    // two have to agree.
    std::string computed = std::string(12, ' '); // "LOC:X": the dog's name backwards
    uint8_t flag = 0;                            // "l_flag"

    // The declaration points into this object: at `computed`, at `flag`, and through `this` in the
    // computing function. The fixture must therefore stay where it is for as long as the
    // declaration or a binding made from it is in use.
    ListDecl decl() {
        ListDecl d;
        d.base = FileId::DOGS;
        d.orders = {{keyOf("DOG:KEY_NAME"), DistributionKind::Text}};
        d.range = RangeDecl{fieldOf("DOG:PORODA_"), "G_Poroda"};
        d.locals = {
            {"LOC:X", FieldType::String, 12, localBytes(computed),
             [this] {
                 // The name's trailing padding is trimmed before it is reversed. Otherwise the
                 // padding of a short name would come first and push the letters out of the 12
                 // bytes.
                 std::string n(codec::rtrim(files.dog.nameBytes()));
                 putLocal(computed, std::string(n.rbegin(), n.rend()));
             }},
            {"l_flag", FieldType::Byte, 1, &flag, nullptr},
        };
        // The order here is the order of `row.cells` in the first test. `text(5)` is narrower than
        // the name, so that cell also shows the cutting.
        d.cells = {
            {"DOG:NAME", picture::text(5)},     {"DOG:DATA_ROD", picture::date()},
            {"DOG:OKRAS_", picture::number(4)}, {"OCE:OCENKA", picture::text()},
            {"LOC:X", picture::text()},
        };
        // These travel in the row without a cell, which is why the test reads them back through
        // the buffers and `number()`.
        d.hidden = {"l_flag", "DOG:FAM", "OCE:NOCE"};
        return d;
    }
};

TEST(RowBinding, CopiesEveryRowFieldOutAndBackByteForByte) {
    Fixture f;
    const RowBinding b(f.files, f.g, f.decl());
    DogRec& d = f.files.dog;
    // All 30 bytes of the name used, a byte the code page leaves unassigned among them.
    d.setNameBytes(test::cp("Громобой-Победитель") + "\x98" + test::cp("ЯЯЯЯЯЯЯЯЯЯ"));
    d.setDataRod(*codec::dateToDay(1999, 3, 5));
    d.setOkras(17);
    // The high half, 7, still reads as a digit and the low half, A, does not, so the cell shows "
    // 7?". The copy back must return this byte unrepaired.
    d.data()[fieldOf("DOG:OKRAS_").def().offset + 1] = 0x7A; // a damaged digit
    d.setFam("Чарушин");
    // This field is not in the declaration. It is set so that the check after the copy back can
    // show that the binding leaves it alone.
    d.setAdres("не в строке");
    f.files.ocenka.setNoce(3);
    f.files.ocenka.setOcenka("очень хорошо");
    f.flag = 1;

    Row row;
    // This also runs the computing function: `computed` was still blank when the binding was
    // built, before the dog had a name.
    b.rowFromRecord(row);
    EXPECT_EQ(row.values.size(), b.rowSize());
    // The computed value cut to its 12 bytes, the unassigned byte shown as a blank.
    EXPECT_EQ(row.cells, (std::vector<std::string>{"Громо", "05.03.99", "  7?", "очень хорошо",
                                                   "ЯЯЯЯЯЯЯЯЯЯ ь"}));
    // The row keeps the raw byte 0x98; only the cell's picture turns it into a blank.
    EXPECT_EQ(b.value(row, "LOC:X"), test::cp("ЯЯЯЯЯЯЯЯЯЯ") + "\x98" + test::cp("ь"));

    // Back into cleared buffers and locals: every row field returns as it was, nothing else.
    const DogRec dogBefore = d;
    const OcenkaRec gradeBefore = f.files.ocenka;
    const std::string computedBefore = f.computed;
    // `d` refers to the buffer itself, so the copies above have to be taken before this.
    d.clear();
    f.files.ocenka.clear();
    putLocal(f.computed, "");
    f.flag = 0;
    b.recordFromRow(row);
    for (const char* label : {"DOG:NAME", "DOG:DATA_ROD", "DOG:OKRAS_", "DOG:FAM"}) {
        // Raw bytes are compared because decoded values could hide a change in the damaged digit
        // or the unassigned byte.
        const FieldDef& fd = findField(label)->def();
        EXPECT_EQ(0, std::memcmp(d.data() + fd.offset, dogBefore.data() + fd.offset, fd.width))
            << label;
    }
    EXPECT_EQ(d.adres(), "");
    EXPECT_EQ(f.files.ocenka, gradeBefore);
    EXPECT_EQ(f.computed, computedBefore);
    EXPECT_EQ(f.flag, 1);
    EXPECT_EQ(b.number(row, "OCE:NOCE"), 3);
}

TEST(RowBinding, RangeComesFromItsSourceAndGoesBack) {
    Fixture f;
    const RowBinding b(f.files, f.g, f.decl());
    ASSERT_TRUE(b.hasRange());
    f.g.poroda = 42;
    b.setRangeFieldFromSource();
    EXPECT_EQ(f.files.dog.poroda(), 42);
    b.setRangeSource(7);
    EXPECT_EQ(f.g.poroda, 7);
}

TEST(RowBindingDeathTest, AMistakeInTheDeclarationStopsAtOnceNamingIt) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything; each changes
        // only the declaration it is given.
        void (*spoil)(ListDecl&);
        // Used as the tail of a regular expression, so it may be just the quoted label.
        const char* message;
    };
    const Case cases[] = {
        {"a cell names no value",
         [](ListDecl& d) {
             d.cells.push_back({"LOC:Y", picture::text()});
         },
         "names no field, no value of the list and no global: \"LOC:Y\""},
        {"a hidden field names no value", [](ListDecl& d) { d.hidden.push_back("l_flgg"); },
         "\"l_flgg\""},
        {"a date picture on a text",
         [](ListDecl& d) {
             d.cells.push_back({"DOG:NAME", picture::date()});
         },
         "picture does not suit its value: \"DOG:NAME\""},
        {"a text picture on a number",
         [](ListDecl& d) {
             d.cells.push_back({"DOG:ID", picture::text()});
         },
         "\"DOG:ID\""},
        {"two values of one name", [](ListDecl& d) { d.locals.push_back(d.locals[1]); },
         "two values of the list have one name: \"l_flag\""},
        {"a lookup through a key of two components",
         [](ListDecl& d) {
             d.lookups.push_back({fieldOf("DOG:OKRAS_"), keyOf("OKR:KEY_NOKR")});
         },
         "\"OKR:KEY_NOKR\""},
        {"a range that does not lead the key",
         [](ListDecl& d) {
             d.range = RangeDecl{fieldOf("DOG:FAM"), "G_Poroda"};
         },
         "does not lead a sort order's key: \"DOG:KEY_NAME\""},
        {"a range source that is text",
         [](ListDecl& d) {
             // The label does name a known field, so the refusal comes from its type and not from
             // a failed lookup.
             d.range = RangeDecl{fieldOf("DOG:PORODA_"), "DOG:NAME"};
         },
         "the range source is not a number: \"DOG:NAME\""},
    };
    // In this style the child process runs the test binary anew up to the statement under test,
    // instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        // All cases fail at the same source line, so the trace is what tells them apart.
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(
            {
                Fixture f;
                ListDecl d = f.decl();
                c.spoil(d);
                const RowBinding b(f.files, f.g, d);
            },
            std::string("the list of DOGS: .*") + c.message);
    }
}

} // namespace
