// The text forms of the data tool: writing and reading 10,000 dog records as CSV and JSON,
// each beside a floor that only copies or scans the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "records/codec.h"
#include "records/records.h"
#include "records/textio.h"

using namespace tarvel;

namespace {

constexpr size_t kDogs = 10000;

std::vector<DogRec> makeDogs() {
    const char* names[] = {"Буран", "Забава", "Разбой", "Лада", "Азарт", "Пурга"};
    std::vector<DogRec> dogs(kDogs);
    for (size_t i = 0; i < kDogs; ++i) {
        DogRec& d = dogs[i];
        d.setId(int64_t(i % 99999) + 1);
        d.setPoroda(int64_t(i % 12) + 1);
        d.setPol(i % 2 ? "КОБЕЛЬ" : "СУКА");
        d.setName(names[i % 6]);
        d.setDataRod(int32_t(64000 + i));
        d.setFam("Шубин");
        d.setIm("Николай");
        d.setOt("Петрович");
        d.setAdres("ул. Ленина, д. " + std::to_string(i % 120) + ", кв. 5");
        d.setObl("Кировская обл.");
        d.setTown("Киров");
        d.setFather(int64_t(i / 7) + 1);
        d.setMother(int64_t(i / 5) + 1);
        d.setReg(1);
        d.setTel("(8332) 54-12-33");
    }
    return dogs;
}

const std::vector<DogRec>& dogs() {
    static const std::vector<DogRec> d = makeDogs();
    return d;
}

std::string csvText() {
    std::string out;
    textio::appendCsvHeader(DogRec::def(), out);
    for (const auto& d : dogs())
        textio::appendCsvRecord(DogRec::def(), d.data(), out);
    return out;
}

std::string jsonText() {
    std::string out = "[";
    for (size_t i = 0; i < dogs().size(); ++i) {
        out += i ? ",\n" : "\n";
        textio::appendJsonRecord(DogRec::def(), dogs()[i].data(), out);
    }
    return out + "\n]\n";
}

void BM_CsvWrite(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (const auto& d : dogs())
            textio::appendCsvRecord(DogRec::def(), d.data(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kDogs));
}
BENCHMARK(BM_CsvWrite);

// Floor: copying the finished text, record by record.
void BM_CsvWrite_Floor(benchmark::State& state) {
    const std::string text = csvText();
    const size_t per = text.size() / kDogs;
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (size_t i = 0; i < kDogs; ++i)
            out.append(text, i * per, per);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kDogs));
}
BENCHMARK(BM_CsvWrite_Floor);

void read(benchmark::State& state, textio::Format format, const std::string& text) {
    for (auto _ : state) {
        size_t rows = 0;
        textio::readTable(DogRec::def(), format, text, [&](std::span<const uint8_t> rec, size_t) {
            benchmark::DoNotOptimize(rec.data());
            return ++rows, true;
        });
        if (rows != kDogs) state.SkipWithError("rows lost");
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kDogs));
}

// Floor for both readers: one look at every byte of the text.
void scan(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const auto n = std::count(text.begin(), text.end(), ',');
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kDogs));
}

void BM_CsvRead(benchmark::State& state) {
    read(state, textio::Format::Csv, csvText());
}
BENCHMARK(BM_CsvRead);
void BM_CsvRead_Floor(benchmark::State& state) {
    scan(state, csvText());
}
BENCHMARK(BM_CsvRead_Floor);

void BM_JsonRead(benchmark::State& state) {
    read(state, textio::Format::Json, jsonText());
}
BENCHMARK(BM_JsonRead);
void BM_JsonRead_Floor(benchmark::State& state) {
    scan(state, jsonText());
}
BENCHMARK(BM_JsonRead_Floor);

} // namespace

BENCHMARK_MAIN();
