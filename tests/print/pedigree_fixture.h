// A pedigree with the dog and all thirty ancestors filled, every text distinct, for the page
// tests and the benchmark. Texts are chosen so that each cut rule shows: the dog's name is
// longer than 15 characters, the parents' names longer than 20, the grandfather in slot 3
// has a name longer than 20 (and no VRKOS beside it), every SVID is longer than 6 characters.
#pragma once

#include <string>

#include "print/core/pedigree.h"
#include "records/codec.h"

namespace tarvel::testing {

// Base names of the ancestors, slot 1 first.
inline const char* const kSlotNames[kSlots] = {
    "Громобой", "Заряна", "Буран", "Вьюга",  "Дунай", "Тайга", "Набат",  "Лайма",  "Орлан", "Пурга",
    "Рокот",    "Стрела", "Туман", "Ульяна", "Фагот", "Хвоя",  "Цезарь", "Чайка",  "Шторм", "Юла",
    "Ястреб",   "Волна",  "Гудок", "Дымка",  "Звон",  "Искра", "Казбек", "Метель", "Сокол", "Роса",
};

inline std::string two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// The name of slot s as stored.
inline std::string slotName(int s) {
    if (s == 1) return "Громобой Тверской Лесной";  // 24 characters
    if (s == 2) return "Заряна Тверская Лесная";    // 22
    if (s == 3) return "Буран из Приволжья Первый"; // 25, printed whole
    return kSlotNames[s - 1];
}
// Slot, "-", "45678": 8 characters, the first 6 ("ss-456") narrow enough to leave a gap
// before the name that follows them.
inline std::string slotSvid(int s) {
    return two(s) + "-45678";
}

inline Pedigree fullPedigree() {
    Pedigree d;
    d.porodaName = *codec::utf8ToCp1251("Русская пегая гончая");
    d.porodaName.resize(30, ' ');
    d.sexWord = "выжлец";

    DogRec& g = d.dog;
    g.setId(5000);
    g.setPoroda(7);
    g.setPol("КОБЕЛЬ");
    g.setSvid("ПЧ-990011");
    g.setName("Ветерок Северный Первый"); // 23 characters
    g.setVrkos("ВК-12345678");
    g.setSvidet("СВ-445566");
    g.setDataRod(*codec::dateToDay(2019, 3, 5));
    g.setFam("Кузнецов");
    g.setIm("Александр");
    g.setOt("Владимирович");
    g.setObl("Тверская");
    g.setTown("Вышний-Волочёк-Тверской");
    g.setDiplom("Диплом I ст. по зайцу-беляку, 2021 г., II ст. 2022");
    g.setFather(1);
    g.setMother(2);
    d.okras.setOkras("багряно-пегий");
    d.ocenka.setOcenka("отлично");

    for (int s = 1; s <= kSlots; ++s) {
        DogRec& a = d.db(s);
        a.setId(s);
        a.setPoroda(7);
        a.setPol(s % 2 ? "КОБЕЛЬ" : "СУКА");
        a.setSvid(slotSvid(s));
        a.setName(slotName(s));
        if (s != 3) a.setVrkos("ВР" + two(s));
        a.setSvidet("Св" + two(s) + "-1234");
        a.setDataRod(*codec::dateToDay(2010 - s / 4, 1 + s % 12, 1 + s % 28));
        a.setDiplom("Дп" + two(s) + " II ст. по зайцу-русаку 2015 г., III ст. 2016");
        a.setFam("Вл" + two(s) + " А.Б.");
        a.setObl("Об" + two(s));
        a.setTown("Гр" + two(s));
        d.ok(s).setOkras("Ок" + two(s) + " пегий");
        d.ek(s).setOcenka("Эк" + two(s) + " отл.");
        d.kl(s).setKlass("Кл" + two(s) + " эл.");
    }
    return d;
}

} // namespace tarvel::testing
