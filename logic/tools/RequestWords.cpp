/*
 * Tells whether a Russian or Uzbek request contains a word for a given English action or thing. A
 * table maps each English word to its translations, with the Uzbek verb forms generated from
 * roots. It is built on first use, and compiled turns it once into WordList objects that requested
 * and requestedAny search with. translations gives out the plain entries instead.
 */
#include "tools/RequestWords.h"

#include "common/WordList.h"

#include <initializer_list>
#include <map>
#include <string_view>

namespace zorvy::RequestWords {

namespace {

using Entries = std::vector<std::string>;

// Uzbek requests: each root (its last word takes the ending) as the bare imperative, the
// polite one, the converb that "-ib qo'y", "-ib tashla" and "-ib ber" build on, and the
// familiar one: "o'chir", "o'chiring", "o'chirib", "o'chirgin"; "yangila", "yangilang",
// "yangilab", "yangilagin". A past or passive form ("o'chirildi", was deleted) is no request.
void addUzbek(Entries& entries, std::initializer_list<const char*> roots) {
    // Arrays, not braced lists in the conditional: a list's array would end with the
    // full-expression, before the loop reads it.
    static constexpr const char* kAfterVowel[] = {"", "ng", "b", "gin"};
    // Both arrays need the same length: the conditional below then yields an array the loop can
    // walk, while different lengths would turn it into a pointer and fail to compile.
    static constexpr const char* kAfterConsonant[] = {"", "ing", "ib", "gin"};
    // The copy into a std::string is what lets root + ending join the two texts.
    for (const std::string root : roots) {
        // A root must not be empty, as back() needs a last character.
        const char last = root.back();
        // Only the final letter decides: "tahrirla" gives "tahrirlang" and "tahrirlab", "jo'nat"
        // gives "jo'nating" and "jo'natib". In a root of several words only the end changes, so
        // "bekor qil" gives "bekor qiling".
        const bool vowel = std::string_view("aeiou").find(last) != std::string_view::npos;
        for (const char* ending : vowel ? kAfterVowel : kAfterConsonant) entries.push_back(root + ending);
    }
}

// Russian requests name the change with an imperative or an infinitive, listed whole: a stem
// would also take the past ("удалил") and the participle ("заблокирован") of a question.
Entries words(std::initializer_list<const char*> russian, std::initializer_list<const char*> uzbekRoots,
              std::initializer_list<const char*> asWritten = {}) {
    // Russian words and the asWritten entries go in unchanged, while each Uzbek root adds four
    // forms. Six Russian words and two roots thus make 6 + 2 * 4 = 14 entries.
    Entries entries(russian.begin(), russian.end());
    addUzbek(entries, uzbekRoots);
    entries.insert(entries.end(), asWritten.begin(), asWritten.end());
    return entries;
}

const std::map<std::string, Entries, std::less<>>& table() {
    // A local static is initialised once, even when several threads make the first call. The
    // std::less<> comparison lets find take a string_view without building a std::string.
    static const std::map<std::string, Entries, std::less<>> t = [] {
        // Shared by "delete", "erase" and "unsend". "remove" and "trash" have lists of their own,
        // so "убери" counts for "remove" but not for "delete", and "сотри" the other way round.
        const Entries deleting = words({"удали", "удалите", "удалить", "сотри", "сотрите", "стереть"}, {"o'chir"});
        const Entries sending =
            words({"отправь", "отправьте", "отправить", "пошли", "пошлите", "послать"}, {"yubor", "jo'nat"});
        // A translation may stand under several English words: "измени" and "o'zgartir" are listed
        // for "change" too, so one request can match both.
        const Entries editing = words({"измени", "измените", "изменить", "отредактируй", "отредактируйте",
                                       "отредактировать", "исправь", "исправьте", "исправить"},
                                      {"tahrirla", "o'zgartir"});
        // Each root here is a two-word phrase whose verb takes the ending: "javob ber" becomes
        // "javob bering", "javob berib" and "javob bergin".
        const Entries replying = words({"ответь", "ответьте", "ответить"}, {"javob ber", "javob yoz"});
        // Nouns go in the third list because the second would add verb endings to them. The
        // entries with "*" reach WordList as written.
        const Entries photos = words({}, {}, {"фото", "фотографию", "фотографии", "фотку", "снимок", "rasm*", "surat*"});
        // Keys are lower-case English words and are looked up exactly. When adding one, put Uzbek
        // verbs in the second list as bare imperatives, and nouns or fixed phrases such as
        // "savatga" in the third. A key must appear once: a map keeps only one of two equal keys
        // and reports nothing.
        return std::map<std::string, Entries, std::less<>>{
            {"delete", deleting},
            {"erase", deleting},
            {"unsend", deleting},
            {"remove", words({"удали", "удалите", "удалить", "убери", "уберите", "убрать"}, {"o'chir", "olib tashla"})},
            {"trash", words({"удали", "удалите", "удалить"}, {"o'chir"}, {"в корзину", "savatga"})},
            {"cancel", words({"отмени", "отмените", "отменить"}, {"bekor qil"})},
            {"send", sending},
            {"deliver", sending},
            {"post", words({"опубликуй", "опубликуйте", "опубликовать", "запости"}, {"e'lon qil", "joyla"})},
            {"tell", words({"скажи", "скажите", "сказать", "передай", "передайте", "передать"}, {"ayt"})},
            {"write", words({"напиши", "напишите", "написать"}, {"yoz"})},
            {"message", words({"напиши", "напишите"}, {}, {"сообщени*", "xabar*"})},
            {"create", words({"создай", "создайте", "создать", "сделай", "сделайте", "сделать"}, {"yarat", "tuz"})},
            {"add", words({"добавь", "добавьте", "добавить"}, {"qo'sh"})},
            {"edit", editing},
            {"change", words({"измени", "измените", "изменить", "поменяй", "поменяйте", "поменять", "смени",
                              "смените", "сменить"},
                             {"o'zgartir", "almashtir"})},
            {"update", words({"обнови", "обновите", "обновить"}, {"yangila"})},
            {"replace", words({"замени", "замените", "заменить"}, {"almashtir"})},
            {"rename", words({"переименуй", "переименуйте", "переименовать"}, {"nomini o'zgartir", "qayta nomla"})},
            {"set", words({"установи", "установите", "установить", "поставь", "поставьте", "поставить", "задай",
                           "задайте", "задать"},
                          {"o'rnat"})},
            {"pin", words({"закрепи", "закрепите", "закрепить"}, {"qada", "mahkamla"})},
            {"unpin", words({"открепи", "открепите", "открепить"}, {"qadashni olib tashla"})},
            {"mute", words({"заглуши", "заглушите"}, {"ovozini o'chir", "bildirishnomalarni o'chir"},
                           {"отключи уведомления", "отключите уведомления", "выключи уведомления", "без звука"})},
            {"unmute", words({}, {"ovozini yoq", "bildirishnomalarni yoq"},
                             {"включи уведомления", "включите уведомления", "включи звук", "включите звук"})},
            {"mark", words({"отметь", "отметьте", "отметить", "пометь", "пометьте", "пометить"}, {"belgila"})},
            {"leave", words({"выйди", "выйдите", "выйти", "покинь", "покиньте", "покинуть"}, {"tark et", "chiqib ket"})},
            {"join", words({"вступи", "вступите", "вступить", "присоединись", "присоединитесь", "присоединиться"},
                           {"qo'shil", "a'zo bo'l"})},
            {"block", words({"заблокируй", "заблокируйте", "заблокировать"}, {"blokla"})},
            {"unblock", words({"разблокируй", "разблокируйте", "разблокировать"}, {"blokdan chiqar"})},
            {"archive", words({"заархивируй", "заархивируйте", "заархивировать", "архивируй"}, {"arxivla"},
                              {"в архив", "arxivga"})},
            {"unarchive", words({"разархивируй", "разархивируйте", "разархивировать"}, {"arxivdan chiqar"},
                                {"из архива"})},
            {"forward", words({"перешли", "перешлите", "переслать"}, {"yo'naltir", "uzat"})},
            {"share", words({"поделись", "поделитесь", "поделиться"}, {"ulash"}, {"дай доступ", "дайте доступ"})},
            {"unshare", words({}, {"ruxsatni olib tashla"},
                              {"закрой доступ", "закройте доступ", "отзови доступ", "отзовите доступ"})},
            {"reply", replying},
            {"respond", replying},
            {"answer", replying},
            {"react", words({"отреагируй", "отреагируйте"}, {"reaksiya bildir"},
                            {"поставь реакцию", "поставьте реакцию"})},
            {"schedule", words({"запланируй", "запланируйте", "запланировать"}, {"rejalashtir"})},
            {"clear", words({"очисти", "очистите", "очистить"}, {"tozala"})},
            {"report", words({"пожалуйся", "пожалуйтесь", "пожаловаться"}, {"shikoyat qil"})},
            {"restrict", words({"ограничь", "ограничьте", "ограничить"}, {"chekla"})},
            {"promote", words({"назначь", "назначьте", "назначить", "повысь", "повысьте", "повысить"}, {"tayinla"})},
            {"terminate", words({"заверши", "завершите", "завершить"}, {"tugat"})},
            {"start", words({"начни", "начните", "начать", "запусти", "запустите", "запустить"}, {"boshla"})},
            {"install", words({"установи", "установите", "установить"}, {"o'rnat"})},
            {"export", words({"экспортируй", "экспортируйте", "экспортировать"}, {"eksport qil"})},
            {"download", words({"скачай", "скачайте", "скачать"}, {"yuklab ol"})},
            {"upload", words({"загрузи", "загрузите", "загрузить"}, {"yukla"})},
            {"click", words({"нажми", "нажмите", "нажать"}, {"bos"})},
            {"mention", words({"упомяни", "упомяните", "упомянуть"}, {"tilga ol"})},
            {"invite", words({"пригласи", "пригласите", "пригласить"}, {"taklif qil"})},
            {"save", words({"сохрани", "сохраните", "сохранить"}, {"saqla"})},
            {"move", words({"перемести", "переместите", "переместить"}, {"ko'chir"})},
            {"copy", words({"скопируй", "скопируйте", "скопировать"}, {"nusxala", "nusxa ol"})},
            {"accept", words({"прими", "примите", "принять"}, {"qabul qil"})},
            {"decline", words({"отклони", "отклоните", "отклонить"}, {"rad et"})},
            {"permanent", words({}, {}, {"навсегда", "безвозвратно", "butunlay", "abadiy"})},
            {"photo", photos},
            {"picture", photos},
            {"image", words({}, {}, {"изображение", "картинку", "картинки", "rasm*", "surat*"})},
            {"video", words({}, {}, {"видео", "videoni", "video"})},
            {"document", words({}, {}, {"документ*", "hujjat*"})},
            {"file", words({}, {}, {"файл*", "fayl*"})},
        };
    }();
    return t;
}

// Lets translations return a reference for an unknown word as well; a local vector would be gone
// by the time the caller read it.
const std::vector<std::string> kNone;

// One compiled list per English word: its translations.
const WordList& compiled(std::string_view english) {
    // The first call compiles the lists for the whole table, whichever word is asked for; later
    // calls only look one up. The returned reference points into static storage and does not
    // depend on the caller's string.
    static const std::map<std::string, WordList, std::less<>> lists = [] {
        std::map<std::string, WordList, std::less<>> out;
        for (const auto& [word, entries] : table()) out.emplace(word, WordList(entries));
        return out;
    }();
    // Stands in for a word that is not in the table, so a misspelt key raises no error and simply
    // has no translations to search for.
    static const WordList none({});
    const auto found = lists.find(english);
    return found == lists.end() ? none : found->second;
}

}  // namespace

// Gives the entries as the table holds them, with generated Uzbek forms included and any "*" still
// in place. An unknown word gives an empty list.
const std::vector<std::string>& translations(std::string_view english) {
    const auto found = table().find(english);
    return found == table().end() ? kNone : found->second;
}

// Only translations are searched. The list for "delete", for example, holds no English word, so
// this call does not look for "delete" itself in the request.
bool requested(std::string_view english, std::string_view request) { return compiled(english).foundIn(request); }

bool requestedAny(std::initializer_list<std::string_view> english, std::string_view request) {
    // Stops at the first word whose translations are found; an empty list of words gives false.
    for (const std::string_view word : english)
        if (requested(word, request)) return true;
    return false;
}

}  // namespace zorvy::RequestWords
