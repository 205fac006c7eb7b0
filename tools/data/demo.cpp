// demo: a complete, realistic registry of the seven files, the same for the same seed.
//
// Dogs come in generations ("cohorts"): the founders, then litters whose sire and dam come
// from the one or two cohorts before, of the same breed, born at least a year and a quarter
// before the litter. Sires are chosen by a heavy-tailed popularity, so a few of them have
// very many offspring. DOG:ID has five digits, so only the first 99,999 dogs get a number;
// the dogs after them (only with --dogs above 99,999) are one more cohort with number 0,
// children of the numbered dogs.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "records/codec.h"
#include "records/records.h"
#include "tool.h"

namespace tarvel::datatool {
namespace {

// ---- deterministic randomness -------------------------------------------------------------
class Rng {
public:
    // The multiplier is odd, so different seeds start from different states, and the added
    // constant keeps seed 0 from starting at state zero.
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next() { // splitmix64
        // The state itself only steps by a constant. The mixing below works on the copy z and does
        // not feed back into the state.
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be above zero, since it is the divisor. The ranges used here are tiny beside 2^64, so
    // the slight unevenness of the remainder does not matter.
    int below(int n) { return int(next() % uint64_t(n)); }
    // Both ends can come up: between(1, 7) is 1 plus a value from 0 to 6.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53
    // and 1.0 cannot come out. Pool::choose and the popularity formula lean on that.
    double unit() { return double(next() >> 11) * 0x1.0p-53; } // [0, 1)
    // Takes one draw from the stream whatever the outcome. Adding, removing or reordering calls
    // therefore shifts every later value, and the same seed then gives another registry.
    bool chance(double p) { return unit() < p; }
    // The array is taken by reference so that its length comes from its type; a longer or shorter
    // table needs no other change.
    template <class T, size_t N> const T& pick(const T (&a)[N]) { return a[size_t(below(int(N)))]; }

private:
    uint64_t s_;
};

// ---- text in the code page ----------------------------------------------------------------
std::string cp(std::string_view utf8) {
    // The tables are UTF-8 and the records Windows-1251, one byte for each character, so widths
    // have to be checked after this conversion. A letter without a form in the code page ends the
    // demo with an exception.
    auto r = codec::utf8ToCp1251(utf8);
    if (!r) throw std::logic_error("demo text without a Windows-1251 form");
    return *r;
}

// Sets a text field from Windows-1251 bytes; a demo text that does not fit is a mistake in
// the tables below, not something to cut silently.
void put(const FileDef& def, uint8_t* rec, std::string_view label, std::string_view bytes) {
    // The label has to be one of def's fields, because the index is used as it comes.
    const FieldDef& f = def.fields[size_t(fieldIndex(def, label))];
    if (bytes.size() > f.width)
        throw std::logic_error("demo text too long for " + std::string(label) + ": " +
                               codec::cp1251ToUtf8(bytes));
    field::setBytes(f, rec, bytes);
}

// The counterpart of put for numbers: a value the field cannot hold throws instead of being stored
// in part.
void setNum(const FileDef& def, uint8_t* rec, std::string_view label, int64_t v) {
    const FieldDef& f = def.fields[size_t(fieldIndex(def, label))];
    if (!field::setNumber(f, rec, v))
        throw std::logic_error("demo value does not fit " + std::string(label));
}

// Only for dates known to be valid, since the optional result is opened without a test. The single
// use here is 1 January 1978.
int32_t day(int y, int m, int d) {
    return *codec::dateToDay(y, m, d);
}

// ---- the tables ---------------------------------------------------------------------------
enum class Group { Hound, Laika, Pointer, Spaniel, Burrow };

// Both texts are UTF-8 and go through cp when the OKRAS records are written. A colour's number is
// its place in the breed's own list, counted from 1.
struct Colour {
    const char* name;
    const char* shortName;
};

struct Breed {
    const char* name;
    Group group;
    int weight; // share of the dogs
    std::vector<Colour> colours;
};

// Built once, on the first call, and shared from then on. A breed's place in the list plus one is
// its number in PORODA and in DOG:PORODA_, so a change of order renumbers the breeds. The weights
// add up to 100 now, but pickBreed sums them itself, so they need not.
const std::vector<Breed>& breeds() {
    static const std::vector<Breed> b = {
        {"Русская гончая",
         Group::Hound,
         22,
         {{"багряный", "баг."},
          {"багряно-чепрачный", "баг.-чепр."},
          {"черно-подпалый", "ч.-подп."},
          {"серо-багряный", "сер.-баг."},
          {"рыжий", "рыж."}}},
        {"Русская пегая гончая",
         Group::Hound,
         14,
         {{"багряно-пегий", "баг.-пег."},
          {"черно-пегий", "ч.-пег."},
          {"черно-пег. в румянах", "ч.-п.рум."},
          {"серо-пегий", "сер.-пег."},
          {"рыже-пегий", "рыж.-пег."}}},
        {"Эстонская гончая",
         Group::Hound,
         5,
         {{"черно-пегий", "ч.-пег."},
          {"багряно-пегий", "баг.-пег."},
          {"черно-пег. в румянах", "ч.-п.рум."}}},
        {"Западносибирская лайка",
         Group::Laika,
         12,
         {{"белый", "бел."},
          {"серый", "сер."},
          {"рыжий", "рыж."},
          {"черно-белый", "ч.-бел."},
          {"зонарно-серый", "зон.-сер."},
          {"палевый", "пал."}}},
        {"Русско-европейская лайка",
         Group::Laika,
         10,
         {{"черно-пегий", "ч.-пег."},
          {"черный", "черн."},
          {"белый", "бел."},
          {"черный с белым", "ч. с бел."}}},
        {"Восточносибирская лайка",
         Group::Laika,
         5,
         {{"черный с подпалом", "ч.с подп."},
          {"серый", "сер."},
          {"рыжий", "рыж."},
          {"белый", "бел."},
          {"черно-пегий", "ч.-пег."}}},
        {"Русский охотничий спаниель",
         Group::Spaniel,
         9,
         {{"черный", "черн."},
          {"коричневый", "корич."},
          {"черно-пегий", "ч.-пег."},
          {"коричнево-пегий", "кор.-пег."},
          {"рыже-пегий", "рыж.-пег."},
          {"черно-пегий в крапе", "ч.-п.крап"}}},
        {"Курцхаар",
         Group::Pointer,
         7,
         {{"кофейный", "коф."},
          {"кофейно-пегий", "коф.-пег."},
          {"кофейно-чалый", "коф.-чал."},
          {"черно-чалый", "ч.-чал."}}},
        {"Дратхаар",
         Group::Pointer,
         5,
         {{"кофейно-чалый", "коф.-чал."},
          {"кофейный", "коф."},
          {"черно-чалый", "ч.-чал."},
          {"кофейно-пегий", "коф.-пег."}}},
        {"Английский сеттер",
         Group::Pointer,
         3,
         {{"белый в крапе", "бел.крап"},
          {"бело-черный", "бел.-ч."},
          {"бело-оранжевый", "бел.-ор."},
          {"трехцветный", "трехцв."}}},
        {"Ягдтерьер",
         Group::Burrow,
         5,
         {{"черный с подпалом", "ч.с подп."},
          {"коричн. с подпалом", "кор.подп."},
          {"черно-подпалый", "ч.-подп."}}},
        {"Такса",
         Group::Burrow,
         3,
         {{"рыжий", "рыж."},
          {"черный с подпалом", "ч.с подп."},
          {"мраморный", "мрам."},
          {"коричневый", "корич."},
          {"тигровый", "тигр."}}},
    };
    return b;
}

// The place in the table plus one is the grade's number. makeResults draws grades from 1 to 4, so
// the table has to keep at least four entries.
const char* const kGrades[] = {"отлично", "очень хорошо", "хорошо", "удовлетворит."};
// Numbered like the grades; makeResults holds the class between 1 and 4 to match.
const char* const kClasses[] = {"элита", "1 класс", "2 класс", "3 класс"};

const char* const kMaleNames[] = {
    "Буран",  "Разбой", "Азарт",  "Гром",    "Дунай",   "Карай",    "Баян",   "Заграй", "Будило",
    "Порыв",  "Вихрь",  "Соболь", "Кучум",   "Алтай",   "Байкал",   "Набат",  "Рыдай",  "Гоняй",
    "Трубач", "Туман",  "Шторм",  "Ураган",  "Амур",    "Беркут",   "Тайфун", "Рокот",  "Буян",
    "Жиган",  "Пират",  "Ермак",  "Догоняй", "Заливай", "Громобой", "Дозор",  "Казбек", "Чук"};
const char* const kFemaleNames[] = {
    "Забава", "Лада",  "Тайга",   "Пурга",  "Найда",  "Звонка", "Ветка",   "Флейта",
    "Плакса", "Вьюга", "Касатка", "Белка",  "Трубка", "Песня",  "Заливка", "Тревога",
    "Дамка",  "Юла",   "Стрелка", "Зорька", "Метель", "Волна",  "Искра",   "Альфа",
    "Герда",  "Динка", "Ласка",   "Тучка",  "Чара",   "Сильва", "Уда",     "Кама"};
// Added to about 15 percent of the names after a blank. The longest name and the longest kennel
// together must fit DOG:NAME, or put throws.
const char* const kKennels[] = {"из Вятки", "с Камы",   "Лесной",   "Прикамья",
                                "с Уржума", "Северный", "с Вычегды"};

// Each is a man's form that becomes the woman's by adding "а", as Иванов and Иванова. A surname
// that changes in another way would come out wrong in fillDog.
const char* const kSurnames[] = {
    "Иванов",   "Смирнов", "Кузнецов", "Попов",    "Васильев", "Петров",    "Соколов", "Михайлов",
    "Новиков",  "Федоров", "Морозов",  "Волков",   "Алексеев", "Лебедев",   "Семенов", "Егоров",
    "Павлов",   "Козлов",  "Степанов", "Николаев", "Орлов",    "Андреев",   "Макаров", "Никитин",
    "Захаров",  "Зайцев",  "Соловьев", "Борисов",  "Яковлев",  "Григорьев", "Шубин",   "Вершинин",
    "Бушмакин", "Плюснин", "Чарушин",  "Шихов",    "Бакулев",  "Зыкин",     "Кощеев",  "Мамаев"};
const char* const kMaleFirst[] = {"Александр", "Сергей",  "Николай", "Владимир", "Виктор",
                                  "Юрий",      "Михаил",  "Андрей",  "Геннадий", "Анатолий",
                                  "Валерий",   "Евгений", "Игорь",   "Олег",     "Павел",
                                  "Василий",   "Петр",    "Дмитрий", "Алексей",  "Иван"};
const char* const kFemaleFirst[] = {"Ольга",    "Наталья", "Елена",   "Татьяна", "Ирина",
                                    "Светлана", "Галина",  "Людмила", "Нина",    "Валентина"};
// Each row holds the man's form, then the woman's; fillDog picks a row and then takes column 0 or
// 1.
const char* const kFathers[][2] = {{"Иванович", "Ивановна"},
                                   {"Петрович", "Петровна"},
                                   {"Николаевич", "Николаевна"},
                                   {"Васильевич", "Васильевна"},
                                   {"Александрович", "Александровна"},
                                   {"Сергеевич", "Сергеевна"},
                                   {"Михайлович", "Михайловна"},
                                   {"Владимирович", "Владимировна"},
                                   {"Алексеевич", "Алексеевна"},
                                   {"Викторович", "Викторовна"},
                                   {"Геннадьевич", "Геннадьевна"},
                                   {"Анатольевич", "Анатольевна"},
                                   {"Юрьевич", "Юрьевна"},
                                   {"Федорович", "Федоровна"}};

// One row supplies the town, region, phone code and brand of an owner's record, so that these
// agree with one another.
struct Town {
    const char* town;
    const char* region;
    const char* phoneCode;
    const char* brand; // kennel brand prefix of the local club
    int weight;
};
// The weights add up to 105, so Киров is drawn in 30 of 105 cases, about 29 percent. fillDog sums
// them anew, and rows can be added freely.
const Town kTowns[] = {
    {"Киров", "Кировская обл.", "8332", "ВЯТ", 30},
    {"Вятка", "Кировская обл.", "8332", "ВЯТ", 4},
    {"Слободской", "Кировская обл.", "83362", "ВЯТ", 6},
    {"Котельнич", "Кировская обл.", "83342", "ВЯТ", 5},
    {"Вятские Поляны", "Кировская обл.", "83334", "ВЯТ", 4},
    {"Советск", "Кировская обл.", "83375", "ВЯТ", 3},
    {"Уржум", "Кировская обл.", "83363", "ВЯТ", 3},
    {"Омутнинск", "Кировская обл.", "83352", "ВЯТ", 3},
    {"Пермь", "Пермский край", "342", "ПРМ", 10},
    {"Кудымкар", "Пермский край", "34260", "ПРМ", 2},
    {"Ижевск", "Удмуртия", "3412", "УДМ", 7},
    {"Глазов", "Удмуртия", "34141", "УДМ", 3},
    {"Йошкар-Ола", "Респ. Марий Эл", "8362", "МЭЛ", 4},
    {"Сыктывкар", "Респ. Коми", "8212", "КМИ", 4},
    {"Нижний Новгород", "Нижегород. обл.", "831", "НЖН", 5},
    {"Вологда", "Вологод. обл.", "8172", "ВЛГ", 3},
    {"Кострома", "Костром. обл.", "4942", "КСТ", 2},
    {"Казань", "Татарстан", "843", "ТАТ", 3},
    {"Москва", "Москва", "495", "МСК", 4},
};
const char* const kStreets[] = {
    "ул. Ленина",  "ул. Московская", "ул. Воровского",   "ул. Горького",     "ул. Профсоюзная",
    "ул. Труда",   "ул. Мира",       "ул. Советская",    "ул. Лесная",       "ул. Октябрьская",
    "ул. Свободы", "ул. Чапаева",    "Октябрьский пр-т", "ул. Карла Маркса", "ул. Заводская"};

// Unlike the trials, which depend on the breed's group, a show is drawn from the whole table for
// any dog.
const char* const kShows[] = {"Кировская областная выставка",
                              "Выставка охотничьих собак",
                              "Межрегиональная выставка",
                              "Вятская выставка гончих",
                              "Выставка лаек",
                              "Всероссийская выставка",
                              "Пермская краевая выставка",
                              "Выставка молодняка"};
const char* const kShowExperts[] = {"Козлов Г.П.",   "Смирнов А.В.", "Бобров В.Н.",
                                    "Чернов Е.И.",   "Мальцев Ю.С.", "Лежнин В.А.",
                                    "Сорокина Т.М.", "Вершинин П.Ф."};
const char* const kTrialExperts[] = {"Рябов А.Н.",   "Шилов Ю.П.",  "Колесов Г.И.",
                                     "Бакулев В.В.", "Зорина Л.А.", "Тимин С.Е."};

// Each group must give at least one name: makeResults draws an index below the size of the list,
// and a size of zero would divide by zero.
std::vector<const char*> trialNames(Group g) {
    switch (g) {
    case Group::Hound:
        return {"Испытания гончих по зайцу", "Испытания гончих по лисице"};
    case Group::Laika:
        return {"Испытания лаек по белке", "Испытания лаек по кабану", "Испытания лаек по лосю"};
    case Group::Pointer:
        return {"Испытания по болотной дичи", "Испытания по полевой дичи"};
    case Group::Spaniel:
        return {"Испытания спаниелей по утке", "Испытания по полевой дичи"};
    case Group::Burrow:
        return {"Испытания по норе (лисица)", "Испытания по норе (барсук)"};
    }
    // Reached only by a value outside the enum. Since the switch has no default, a compiler can
    // warn when a new group lacks its case.
    return {};
}

// Goes before the dash of DOG:SVIDET, so the first dog, if it is a hound, gets "Г-100000".
const char* certificatePrefix(Group g) {
    switch (g) {
    case Group::Hound:
        return "Г";
    case Group::Laika:
        return "Л";
    case Group::Pointer:
        return "ЛГ";
    case Group::Spaniel:
        return "СП";
    case Group::Burrow:
        return "НР";
    }
    return "";
}

// Highest points of the thirteen elements of work; together 100.
constexpr int kElementMax[13] = {15, 10, 10, 10, 10, 10, 5, 5, 5, 5, 5, 5, 5};

// ---- the dogs ---------------------------------------------------------------------------
constexpr int kCohorts = 8;
// Serves twice: as the last number given out, and as the upper end of the range for founders'
// sires from another registry.
constexpr int kMaxNumber = 99999;

// The working form of a dog, kept in memory for the whole run. For a numbered dog the index in
// dogs_ is id - 1. The parents are chosen by index but stored here as DOG:ID.
struct Dog {
    int breed = 0;
    int cohort = 0;
    bool male = false;
    bool breeds = false; // sex recorded exactly, so it may be chosen as a parent
    // 0 marks a dog without a number. Such a dog gets no results and is not offered as a parent.
    int64_t id = 0;
    int32_t born = 0;
    // 0 means the parent is not known.
    int64_t father = 0, mother = 0;
    double popularity = 1;
};

// Parents on offer for one breed and cohort, chosen by popularity.
struct Pool {
    // Indexes into Generator's dogs_, not dog numbers.
    std::vector<size_t> dogs;
    // Running sums of popularity, in step with dogs: 1, 4 and 2 give 1, 5 and 7.
    std::vector<double> cumulative;
    // Call it once all dogs of the cohort are in the pool and before the first choose. Dogs added
    // later would have no entry in the sums. An empty pool may be sealed.
    void seal(const std::vector<Dog>& all) {
        double sum = 0;
        cumulative.clear();
        for (size_t i : dogs)
            cumulative.push_back(sum += all[i].popularity);
    }
    bool empty() const { return dogs.empty(); }
    size_t choose(Rng& rng) const {
        // A dog owns the stretch of the sums up to its own entry. With sums 1, 5 and 7 and x = 3,
        // the first sum above x is 5, so the second dog is chosen, which happens in 4 of 7 cases.
        // The pool must not be empty, as back() is read.
        const double x = rng.unit() * cumulative.back();
        const size_t at =
            size_t(std::upper_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
        // If rounding lifts x to the full total, upper_bound returns the end; the minimum then
        // gives the last dog.
        return dogs[std::min(at, dogs.size() - 1)];
    }
};

// makeDogs settles births, parents and sexes in memory; writeAll then invents the rest and writes
// the stores. Both draw from the one rng_, so makeDogs has to run first and the order of their
// draws is part of the result.
class Generator {
public:
    Generator(int64_t dogs, uint64_t seed) : n_(dogs), rng_(seed) {}

    void makeDogs();
    void writeAll(Context& ctx, const std::filesystem::path& dir);

private:
    int pickBreed();
    void litterParents(int breed, int cohort, size_t& sire, size_t& dam);
    void fillDog(size_t i, DogRec& d, std::string& diplomas);
    void makeResults(size_t i, std::vector<VystavRec>& shows, std::vector<IspytRec>& trials,
                     std::string& diplomas, int& grade, int& klass);

    int64_t n_;
    Rng rng_;
    std::vector<Dog> dogs_;
    // [breed][cohort]
    std::vector<std::vector<Pool>> sires_, dams_;
};

int Generator::pickBreed() {
    int total = 0;
    for (const auto& b : breeds())
        total += b.weight;
    // The draw is used up breed by breed. With x = 30 the first breed's 22 is taken off, leaving
    // 8, which is below the second breed's 14, so index 1 is returned.
    int x = rng_.below(total);
    for (size_t i = 0; i < breeds().size(); ++i) {
        if (x < breeds()[i].weight) return int(i);
        x -= breeds()[i].weight;
    }
    // Not reached as long as the total is above zero, because x is smaller than the sum of all
    // weights.
    return 0;
}

// A sire and a dam of the breed from the cohort before (three times in four) or the one
// before that; SIZE_MAX when the breed has none there yet.
void Generator::litterParents(int breed, int cohort, size_t& sire, size_t& dam) {
    sire = dam = SIZE_MAX;
    auto from = [&](const std::vector<Pool>& pools) {
        // Cohort 1 has only one cohort behind it. The test of cohort comes first, so no random
        // number is used up there.
        const int back = cohort >= 2 && rng_.chance(0.25) ? 2 : 1;
        const int c = std::min(cohort - back, kCohorts - 1);
        // When the breed has nobody of that sex in the chosen cohort, the one before it is tried,
        // and after that the search gives up.
        if (c >= 0 && !pools[size_t(c)].empty()) return pools[size_t(c)].choose(rng_);
        if (c - 1 >= 0 && !pools[size_t(c - 1)].empty()) return pools[size_t(c - 1)].choose(rng_);
        return SIZE_MAX;
    };
    // Two separate draws, so the parents may come from different cohorts, and one may be found
    // while the other is not. The caller makes a litter only when both are there.
    sire = from(sires_[size_t(breed)]);
    dam = from(dams_[size_t(breed)]);
}

void Generator::makeDogs() {
    dogs_.resize(size_t(n_));
    // Only this many dogs get a number. The eight cohorts divide these among themselves, and the
    // rest fall to the cohort after them.
    const int64_t numbered = std::min<int64_t>(n_, kMaxNumber);
    sires_.assign(breeds().size(), std::vector<Pool>(kCohorts));
    dams_.assign(breeds().size(), std::vector<Pool>(kCohorts));
    const int32_t firstDay = day(1978, 1, 1);
    int64_t i = 0;
    for (int cohort = 0; cohort <= kCohorts; ++cohort) {
        // The last cohort holds the dogs without a number (only beyond 99,999 dogs).
        const int64_t end = cohort < kCohorts ? numbered * (cohort + 1) / kCohorts : n_;
        // With 2000 dogs the cohorts end at 250, 500 and so on up to 2000; the extra cohort then
        // ends at 2000 too, and its loop does not run. With fewer than eight dogs some cohorts are
        // empty.
        while (i < end) {
            // The breed is drawn before the parents because both must come from that breed's
            // pools.
            const int breed = pickBreed();
            size_t sire = SIZE_MAX, dam = SIZE_MAX;
            if (cohort > 0) litterParents(breed, cohort, sire, dam);
            // With one parent missing, the other is dropped too, and a single dog without parents
            // is made instead.
            const bool litter = sire != SIZE_MAX && dam != SIZE_MAX;
            int32_t born;
            int size = 1;
            if (litter) {
                // Counted from the younger parent, so each parent is at least 460 days older than
                // the litter. This also means that no dog can become its own ancestor.
                born = std::max(dogs_[sire].born, dogs_[dam].born) + rng_.between(460, 1500);
                size = rng_.between(1, 7);
            } else {
                // Covers 1460 days from the start of 1978. Dogs of later cohorts for which no pair
                // was found get their birth date here too.
                born = firstDay + rng_.below(4 * 365);
            }
            // The second condition cuts a litter short at the end of the cohort, so that no more
            // dogs are made than asked for.
            for (int k = 0; k < size && i < end; ++k, ++i) {
                Dog& d = dogs_[size_t(i)];
                d.breed = breed;
                d.cohort = cohort;
                d.male = rng_.chance(0.5);
                // Numbers follow the index: index 0 gets number 1, and from index 99,999 on the
                // number is 0.
                d.id = i < numbered ? i + 1 : 0;
                d.born = born;
                // A dog without a number is barred from breeding, since offspring could not point
                // to it. About one numbered dog in a hundred is barred as well, and fillDog then
                // records its sex inexactly.
                d.breeds = d.id != 0 && !rng_.chance(0.01);
                if (litter) {
                    d.father = dogs_[sire].id;
                    d.mother = dogs_[dam].id;
                } else if (cohort == 0 && n_ < kMaxNumber && rng_.chance(0.03)) {
                    // A founder whose sire came from another registry: a number no dog here has.
                    d.father = rng_.between(int(n_) + 1, kMaxNumber);
                }
                // Heavy-tailed: a few sires are chosen again and again.
                const double u = 1.0 - rng_.unit();
                // u lies above 0 and up to 1, so neither division fails. For a male, u = 0.1 gives
                // 100 and u = 0.02 would give 2500 but is capped at 2000; for a female, u = 0.01
                // gives only 10. The smallest value for both is 1.
                d.popularity = d.male ? std::min(1.0 / (u * u), 2000.0) : 1.0 / std::sqrt(u);
            }
        }
        // This cohort's breeding dogs become the parents on offer for the cohorts after it.
        if (cohort < kCohorts) {
            // The starting index repeats the formula for the end of the cohort before, so the two
            // must be changed together.
            for (int64_t j = numbered * cohort / kCohorts; j < end; ++j) {
                const Dog& d = dogs_[size_t(j)];
                // Dogs left out here cannot be chosen as parents, so every sire and dam in the
                // registry has its sex recorded exactly.
                if (!d.breeds) continue;
                (d.male ? sires_ : dams_)[size_t(d.breed)][size_t(cohort)].dogs.push_back(
                    size_t(j));
            }
            // Every breed's pools are sealed, also those left empty, once the whole cohort has
            // been sorted into them. The next cohort starts choosing right after this.
            for (size_t b = 0; b < breeds().size(); ++b) {
                sires_[b][size_t(cohort)].seal(dogs_);
                dams_[b][size_t(cohort)].seal(dogs_);
            }
        }
    }
}

void Generator::makeResults(size_t i, std::vector<VystavRec>& shows, std::vector<IspytRec>& trials,
                            std::string& diplomas, int& grade, int& klass) {
    const Dog& d = dogs_[i];
    // The caller passes the same diplomas string for each dog, so it is emptied here, before the
    // early return; otherwise a dog would inherit the entries of the one before.
    grade = klass = 0;
    diplomas.clear();
    if (d.id == 0) return;
    const Breed& b = breeds()[size_t(d.breed)];
    if (rng_.chance(0.45)) {
        const int count = rng_.between(1, 4);
        // The first show falls 300 to 700 days after birth, and each later one at least 200 days
        // after the last, so the dates of a dog only rise.
        int32_t when = d.born + rng_.between(300, 700);
        for (int s = 0; s < count; ++s) {
            VystavRec v;
            v.setNsob(d.id);
            v.setDate(when);
            put(v.def(), v.data(), "VYS:NAIM", cp(rng_.pick(kShows)));
            put(v.def(), v.data(), "VYS:EKSP", cp(rng_.pick(kShowExperts)));
            const double x = rng_.unit();
            // The steps give grade 1 in 25 percent of cases, 2 in 35, 3 in 30 and 4 in 10; x = 0.5
            // gives 2. The variable is overwritten at each show, so the caller receives the grade
            // of the latest one.
            grade = x < 0.25 ? 1 : x < 0.6 ? 2 : x < 0.9 ? 3 : 4;
            v.setOcenka(grade);
            v.setKocen(rng_.between(1, 12));
            // The class stays within one step of the grade and inside the table: grade 1 with a
            // draw of -1 is held at 1. Like the grade, the last value goes back to the caller.
            klass = std::clamp(grade + rng_.between(-1, 1), 1, 4);
            v.setKlass(klass);
            shows.push_back(v);
            when += rng_.between(200, 800);
        }
    }
    if (rng_.chance(0.3)) {
        const auto names = trialNames(b.group);
        const int count = rng_.between(1, 3);
        int32_t when = d.born + rng_.between(400, 900);
        for (int t = 0; t < count; ++t) {
            IspytRec r;
            r.setNsob(d.id);
            r.setDate(when);
            put(r.def(), r.data(), "ISP:NAIM", cp(names[size_t(rng_.below(int(names.size())))]));
            put(r.def(), r.data(), "ISP:EKSP", cp(rng_.pick(kTrialExperts)));
            // Drawn once for each trial, between 0.45 and 1, so that the thirteen marks of a trial
            // rise and fall together.
            const double talent = 0.45 + 0.55 * rng_.unit();
            int sum = 0;
            for (int e = 0; e < 13; ++e) {
                // Each mark strays from the talent by up to a tenth of its maximum. With a maximum
                // of 15, a talent of 0.8 and no stray the mark is 12; a talent near 1 could
                // overshoot, and the clamp holds it at the maximum.
                const int v = std::clamp(
                    int(std::lround(kElementMax[e] * (talent + 0.2 * (rng_.unit() - 0.5)))), 0,
                    kElementMax[e]);
                r.setR(e + 1, v);
                sum += v;
            }
            // A few totals were entered with a slip, as in real registers.
            r.setSumma(rng_.chance(0.02) ? std::max(0, sum + rng_.between(-9, 9)) : sum);
            // Judged by the true sum of the marks, not by the total as entered, so a slip in the
            // total does not change the degree. A sum of 65 still earns the second degree, 64 the
            // third.
            const char* degree = sum >= 80   ? "I ст."
                                 : sum >= 65 ? "II ст."
                                 : sum >= 50 ? "III ст."
                                             : "";
            put(r.def(), r.data(), "ISP:STEPEN", cp(degree));
            // Without a degree there is no diploma, and the trial leaves no entry for the dog's
            // own record.
            if (*degree) {
                std::string entry = cp(degree) + " " + std::to_string(codec::dayToDate(when).year);
                const std::string next = diplomas.empty() ? entry : diplomas + "; " + entry;
                // An entry that would take the list past 50 bytes is left out whole. Three of the
                // longest, such as "III ст. 1985" with 12 bytes, need 40 with their separators, so
                // with at most three trials all of them fit.
                if (next.size() <= 50) diplomas = next;
            }
            trials.push_back(r);
            when += rng_.between(150, 500);
        }
    }
}

void Generator::fillDog(size_t i, DogRec& rec, std::string& diplomas) {
    const Dog& d = dogs_[i];
    const Breed& b = breeds()[size_t(d.breed)];
    const FileDef& def = DogRec::def();
    uint8_t* r = rec.data();
    // The caller reuses one record for all dogs. Without this, optional fields that are skipped
    // below would keep the previous dog's values. It also means that anything set before this call
    // is lost.
    rec.clear();
    setNum(def, r, "DOG:ID", d.id);
    // The tables count from 0, the breed numbers from 1.
    setNum(def, r, "DOG:PORODA_", d.breed + 1);
    // Most sexes are recorded exactly; a few are not, and such dogs never show in a list.
    std::string sex = cp(d.male ? "КОБЕЛЬ" : "СУКА");
    // Dogs without a number have breeds set to false as well, but they keep the exact word, hence
    // the second test.
    if (!d.breeds && d.id != 0) {
        const int k = rng_.below(3);
        sex = k == 0 ? cp(d.male ? "кобель" : "сука") : k == 1 ? std::string() : cp("Кобель");
    }
    put(def, r, "DOG:POL", sex);
    // One draw decides: 70 percent have no title, 20 percent get the first, 7 the second and 3 the
    // last.
    const double title = rng_.unit();
    put(def, r, "DOG:SVID",
        cp(title < 0.7    ? ""
           : title < 0.9  ? "Ч"
           : title < 0.97 ? "ЧР"
                          : "ЧРКФ"));
    // The remainder keeps the serial at six digits, from 100000 to 999999. It starts over at index
    // 900,000, so in larger registries the serials repeat.
    put(def, r, "DOG:SVIDET",
        cp(certificatePrefix(b.group)) + "-" + std::to_string(100000 + i % 900000));
    if (rng_.chance(0.2))
        put(def, r, "DOG:SPRAVKA", cp("спр. ") + std::to_string(rng_.between(100, 9999)));
    if (rng_.chance(0.3))
        put(def, r, "DOG:RKF", "RKF " + std::to_string(rng_.between(1000000, 5999999)));
    {
        char buf[16];
        // The running number starts again after 40,000 dogs, and the year of birth is cut to two
        // digits: index 0 born in 1979 gives "1/79".
        std::snprintf(buf, sizeof buf, "%d/%02d", int(1 + i % 40000),
                      codec::dayToDate(d.born).year % 100);
        put(def, r, "DOG:VRKOS", buf);
    }
    std::string name = cp(d.male ? rng_.pick(kMaleNames) : rng_.pick(kFemaleNames));
    if (rng_.chance(0.15)) name.append(" ").append(cp(rng_.pick(kKennels)));
    put(def, r, "DOG:NAME", name);
    // Written by byte offset instead of by label, so the number must follow any change in the
    // layout of the record.
    codec::putLong(r + 123, d.born);
    // Counts from 1 within the colours of this breed, just as writeAll numbers them in OKRAS. The
    // number means nothing without the breed.
    setNum(def, r, "DOG:OKRAS_", 1 + rng_.below(int(b.colours.size())));
    put(def, r, "DOG:DIPLOM", diplomas);
    setNum(def, r, "DOG:FATHER_", d.father);
    setNum(def, r, "DOG:MOTHER_", d.mother);

    // The owner.
    int total = 0;
    for (const auto& t : kTowns)
        total += t.weight;
    // The same walk over weights as in pickBreed. With x = 32 the first town's 30 is taken off,
    // leaving 2, which is below the second town's 4.
    int x = rng_.below(total);
    const Town* town = &kTowns[0];
    for (const auto& t : kTowns) {
        if (x < t.weight) {
            town = &t;
            break;
        }
        x -= t.weight;
    }
    // Settles three fields together: the ending of the surname, the table of first names and the
    // column of the patronymic.
    const bool woman = rng_.chance(0.1);
    std::string fam = cp(rng_.pick(kSurnames));
    if (woman) fam += cp("а");
    put(def, r, "DOG:FAM", fam);
    put(def, r, "DOG:IM", cp(woman ? rng_.pick(kFemaleFirst) : rng_.pick(kMaleFirst)));
    put(def, r, "DOG:OT", cp(rng_.pick(kFathers)[woman ? 1 : 0]));
    std::string addr = cp(rng_.pick(kStreets)) + cp(", д. ") + std::to_string(rng_.between(1, 120));
    if (rng_.chance(0.7)) addr += cp(", кв. ") + std::to_string(rng_.between(1, 200));
    put(def, r, "DOG:ADRES", addr);
    put(def, r, "DOG:OBL", cp(town->region));
    put(def, r, "DOG:TOWN", cp(town->town));
    if (rng_.chance(0.8)) {
        char buf[32];
        // The code comes from the owner's town, giving texts like "(8332) 45-07-31". The first
        // pair starts at 20, so it has no leading zero.
        std::snprintf(buf, sizeof buf, "(%s) %02d-%02d-%02d", town->phoneCode, rng_.between(20, 79),
                      rng_.between(0, 99), rng_.between(0, 99));
        put(def, r, "DOG:TEL", buf);
    }
    if (rng_.chance(0.6))
        put(def, r, "DOG:KLEYMO", cp(town->brand) + " " + std::to_string(rng_.between(1, 9999)));
    if (rng_.chance(0.2)) put(def, r, "DOG:NOMV", std::to_string(rng_.between(1, 9999)));
    // Most dogs are registered; a few are not (0) or struck off (-1), for the list's filter.
    const double reg = rng_.unit();
    // Also written by byte offset. The shares are 97 percent for 1, 2.5 percent for 0 and 0.5
    // percent for -1.
    codec::putLong(r + 372, reg < 0.97 ? 1 : reg < 0.995 ? 0 : -1);
}

void Generator::writeAll(Context& ctx, const std::filesystem::path& dir) {
    // A refused password setting stops the demo before any file is written.
    ctx.password(fileDef(FileId::DOGS));
    {
        // Every store goes through the same steps in its own block: insert all records, commit,
        // then install. The staged file's life ends with the block, before the next store is
        // begun.
        StagedFile f(fileDef(FileId::PORODA), dir, ctx.password(fileDef(FileId::PORODA)), "demo");
        for (size_t i = 0; i < breeds().size(); ++i) {
            PorodaRec p;
            p.setNpor(int64_t(i) + 1);
            put(p.def(), p.data(), "POR:PORODA", cp(breeds()[i].name));
            // Only the hounds get 1; every other group gets 0.
            p.setTip(breeds()[i].group == Group::Hound ? 1 : 0);
            f.insert(p.bytes());
        }
        f.commit();
        f.install(false);
    }
    {
        StagedFile f(fileDef(FileId::OKRAS), dir, ctx.password(fileDef(FileId::OKRAS)), "demo");
        for (size_t i = 0; i < breeds().size(); ++i)
            for (size_t c = 0; c < breeds()[i].colours.size(); ++c) {
                OkrasRec o;
                // The numbering starts over at 1 for each breed, so a colour is identified by
                // breed and number together.
                o.setNokr(int64_t(c) + 1);
                o.setPoroda(int64_t(i) + 1);
                put(o.def(), o.data(), "OKR:OKRAS", cp(breeds()[i].colours[c].name));
                put(o.def(), o.data(), "OKR:S_OKRAS", cp(breeds()[i].colours[c].shortName));
                f.insert(o.bytes());
            }
        f.commit();
        f.install(false);
    }
    {
        StagedFile f(fileDef(FileId::OCENKA), dir, {}, "demo");
        for (size_t i = 0; i < std::size(kGrades); ++i) {
            OcenkaRec o;
            // Must match the grades that makeResults draws, where 1 is the first text of the
            // table.
            o.setNoce(int64_t(i) + 1);
            put(o.def(), o.data(), "OCE:OCENKA", cp(kGrades[i]));
            f.insert(o.bytes());
        }
        f.commit();
        f.install(false);
    }
    {
        StagedFile f(fileDef(FileId::KLASS), dir, {}, "demo");
        for (size_t i = 0; i < std::size(kClasses); ++i) {
            KlassRec k;
            k.setNkla(int64_t(i) + 1);
            put(k.def(), k.data(), "KLA:KLASS", cp(kClasses[i]));
            f.insert(k.bytes());
        }
        f.commit();
        f.install(false);
    }

    // Results come into being dog by dog but are stored by date, so all of them are held in memory
    // until the last dog is done.
    std::vector<VystavRec> shows;
    std::vector<IspytRec> trials;
    {
        StagedFile f(fileDef(FileId::DOGS), dir, ctx.password(fileDef(FileId::DOGS)), "demo");
        Progress progress("demo DOGS");
        DogRec rec;
        std::string diplomas;
        for (size_t i = 0; i < dogs_.size(); ++i) {
            int grade = 0, klass = 0;
            // Has to run before fillDog, which writes the diplomas gathered here into the dog's
            // record.
            makeResults(i, shows, trials, diplomas, grade, klass);
            fillDog(i, rec, diplomas);
            // Set after fillDog, because that clears the record first. A dog that was not shown
            // gets 0 in both fields.
            setNum(rec.def(), rec.data(), "DOG:OCENKA_", grade);
            setNum(rec.def(), rec.data(), "DOG:KLASS_", klass);
            f.insert(rec.bytes());
            progress.step(i + 1);
        }
        f.commit();
        f.install(false);
    }
    // Results are entered show by show and trial by trial, so the store holds them by date.
    auto byDate = [](const auto& a, const auto& b) { return a.date() < b.date(); };
    // A stable sort keeps results of the same day in the order of the dogs, so the order of ties
    // is fixed too.
    std::stable_sort(shows.begin(), shows.end(), byDate);
    std::stable_sort(trials.begin(), trials.end(), byDate);
    {
        StagedFile f(fileDef(FileId::VYSTAV), dir, {}, "demo");
        for (const auto& v : shows)
            f.insert(v.bytes());
        f.commit();
        f.install(false);
    }
    {
        StagedFile f(fileDef(FileId::ISPYT), dir, {}, "demo");
        for (const auto& t : trials)
            f.insert(t.bytes());
        f.commit();
        f.install(false);
    }
    std::printf("demo registry in %s: %zu breeds, %zu dogs, %zu shows, %zu trials\n", dir.c_str(),
                breeds().size(), dogs_.size(), shows.size(), trials.size());
}

} // namespace

// Creates the folder and writes only after the options are read and no registry file is found
// there.
int runDemo(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"dogs", "seed"}, 1, 1);
    const std::filesystem::path dir = args.positional[0];
    // Above 99,999 dogs the rest are made without numbers; the limit of a million bounds the
    // memory, as all dogs and results are held at once.
    const int64_t dogs =
        args.option("dogs") ? parseCount(*args.option("dogs"), "--dogs", 1, 1'000'000) : 2000;
    const uint64_t seed =
        args.option("seed")
            ? uint64_t(parseCount(*args.option("seed"), "--seed", 0, 999'999'999'999'999'999))
            : 1;
    // All the names are tested before anything is created, so a folder that holds even one of the
    // files is left as it was.
    for (int i = 0; i < kFileCount; ++i) {
        const std::filesystem::path p = dir / (std::string(fileDef(FileId(i)).label) + ".TPS");
        // With an error code, exists does not throw; a path that cannot be examined counts as
        // absent here, and the error, if it lasts, is left for the writing steps.
        std::error_code ec;
        if (std::filesystem::exists(p, ec))
            throw Refusal(p.string() + " exists already; demo writes only into a folder without "
                                       "registry files");
    }
    makeFolder(dir);
    sweepStaging(dir);
    Generator g(dogs, seed);
    // Fills the dogs that writeAll reads. Without this call the lookup stores would still be
    // written, but with no dogs and no results.
    g.makeDogs();
    g.writeAll(ctx, dir);
    return kExitOk;
}

} // namespace tarvel::datatool
