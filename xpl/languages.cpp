/*
 * Turns a playlist's language codes into the bibliographic ISO 639-2 codes used by Matroska, by
 * searching one constant table. matroskaLanguage() is the lenient entry: it drops a colon and what
 * follows, lowers the case and answers "und" for whatever the table lacks. playlistLanguage() is
 * the strict one: it checks the shape of a langcode with a colon first, hands the letters to
 * matroskaLanguage(), and takes "und" coming back as the sign that they name no language. Input
 * that fails these checks is reported through the returned value, and nothing is kept between
 * calls.
 */
#include "xpl/languages.h"

#include <algorithm>
#include <iterator>

namespace korvald {

namespace {

// One row of the table. An empty cell cannot be matched by accident, since matroskaLanguage()
// searches only for texts of two or three characters. A new row must be in lower case, because the
// searched text is lowered while the row is compared as written.
struct Language {
    const char* bibliographic; // ISO 639-2/B
    const char* terminology;   // ISO 639-2/T when it differs from /B, else ""
    const char* twoLetter;     // ISO 639-1, or "" when the language has none
};

// Every ISO 639-2 language as Debian's iso-codes 4.15 lists it (iso_639-2.json), sorted by the
// bibliographic code.
constexpr Language kLanguages[] = {
    {"aar", "", "aa"},    {"abk", "", "ab"},    {"ace", "", ""},      {"ach", "", ""},
    {"ada", "", ""},      {"ady", "", ""},      {"afa", "", ""},      {"afh", "", ""},
    {"afr", "", "af"},    {"ain", "", ""},      {"aka", "", "ak"},    {"akk", "", ""},
    {"alb", "sqi", "sq"}, {"ale", "", ""},      {"alg", "", ""},      {"alt", "", ""},
    {"amh", "", "am"},    {"ang", "", ""},      {"anp", "", ""},      {"apa", "", ""},
    {"ara", "", "ar"},    {"arc", "", ""},      {"arg", "", "an"},    {"arm", "hye", "hy"},
    {"arn", "", ""},      {"arp", "", ""},      {"art", "", ""},      {"arw", "", ""},
    {"asm", "", "as"},    {"ast", "", ""},      {"ath", "", ""},      {"aus", "", ""},
    {"ava", "", "av"},    {"ave", "", "ae"},    {"awa", "", ""},      {"aym", "", "ay"},
    {"aze", "", "az"},    {"bad", "", ""},      {"bai", "", ""},      {"bak", "", "ba"},
    {"bal", "", ""},      {"bam", "", "bm"},    {"ban", "", ""},      {"baq", "eus", "eu"},
    {"bas", "", ""},      {"bat", "", ""},      {"bej", "", ""},      {"bel", "", "be"},
    {"bem", "", ""},      {"ben", "", "bn"},    {"ber", "", ""},      {"bho", "", ""},
    {"bih", "", "bh"},    {"bik", "", ""},      {"bin", "", ""},      {"bis", "", "bi"},
    {"bla", "", ""},      {"bnt", "", ""},      {"bos", "", "bs"},    {"bra", "", ""},
    {"bre", "", "br"},    {"btk", "", ""},      {"bua", "", ""},      {"bug", "", ""},
    {"bul", "", "bg"},    {"bur", "mya", "my"}, {"byn", "", ""},      {"cad", "", ""},
    {"cai", "", ""},      {"car", "", ""},      {"cat", "", "ca"},    {"cau", "", ""},
    {"ceb", "", ""},      {"cel", "", ""},      {"cha", "", "ch"},    {"chb", "", ""},
    {"che", "", "ce"},    {"chg", "", ""},      {"chi", "zho", "zh"}, {"chk", "", ""},
    {"chm", "", ""},      {"chn", "", ""},      {"cho", "", ""},      {"chp", "", ""},
    {"chr", "", ""},      {"chu", "", "cu"},    {"chv", "", "cv"},    {"chy", "", ""},
    {"cmc", "", ""},      {"cnr", "", ""},      {"cop", "", ""},      {"cor", "", "kw"},
    {"cos", "", "co"},    {"cpe", "", ""},      {"cpf", "", ""},      {"cpp", "", ""},
    {"cre", "", "cr"},    {"crh", "", ""},      {"crp", "", ""},      {"csb", "", ""},
    {"cus", "", ""},      {"cze", "ces", "cs"}, {"dak", "", ""},      {"dan", "", "da"},
    {"dar", "", ""},      {"day", "", ""},      {"del", "", ""},      {"den", "", ""},
    {"dgr", "", ""},      {"din", "", ""},      {"div", "", "dv"},    {"doi", "", ""},
    {"dra", "", ""},      {"dsb", "", ""},      {"dua", "", ""},      {"dum", "", ""},
    {"dut", "nld", "nl"}, {"dyu", "", ""},      {"dzo", "", "dz"},    {"efi", "", ""},
    {"egy", "", ""},      {"eka", "", ""},      {"elx", "", ""},      {"eng", "", "en"},
    {"enm", "", ""},      {"epo", "", "eo"},    {"est", "", "et"},    {"ewe", "", "ee"},
    {"ewo", "", ""},      {"fan", "", ""},      {"fao", "", "fo"},    {"fat", "", ""},
    {"fij", "", "fj"},    {"fil", "", ""},      {"fin", "", "fi"},    {"fiu", "", ""},
    {"fon", "", ""},      {"fre", "fra", "fr"}, {"frm", "", ""},      {"fro", "", ""},
    {"frr", "", ""},      {"frs", "", ""},      {"fry", "", "fy"},    {"ful", "", "ff"},
    {"fur", "", ""},      {"gaa", "", ""},      {"gay", "", ""},      {"gba", "", ""},
    {"gem", "", ""},      {"geo", "kat", "ka"}, {"ger", "deu", "de"}, {"gez", "", ""},
    {"gil", "", ""},      {"gla", "", "gd"},    {"gle", "", "ga"},    {"glg", "", "gl"},
    {"glv", "", "gv"},    {"gmh", "", ""},      {"goh", "", ""},      {"gon", "", ""},
    {"gor", "", ""},      {"got", "", ""},      {"grb", "", ""},      {"grc", "", ""},
    {"gre", "ell", "el"}, {"grn", "", "gn"},    {"gsw", "", ""},      {"guj", "", "gu"},
    {"gwi", "", ""},      {"hai", "", ""},      {"hat", "", "ht"},    {"hau", "", "ha"},
    {"haw", "", ""},      {"heb", "", "he"},    {"her", "", "hz"},    {"hil", "", ""},
    {"him", "", ""},      {"hin", "", "hi"},    {"hit", "", ""},      {"hmn", "", ""},
    {"hmo", "", "ho"},    {"hrv", "", "hr"},    {"hsb", "", ""},      {"hun", "", "hu"},
    {"hup", "", ""},      {"iba", "", ""},      {"ibo", "", "ig"},    {"ice", "isl", "is"},
    {"ido", "", "io"},    {"iii", "", "ii"},    {"ijo", "", ""},      {"iku", "", "iu"},
    {"ile", "", "ie"},    {"ilo", "", ""},      {"ina", "", "ia"},    {"inc", "", ""},
    {"ind", "", "id"},    {"ine", "", ""},      {"inh", "", ""},      {"ipk", "", "ik"},
    {"ira", "", ""},      {"iro", "", ""},      {"ita", "", "it"},    {"jav", "", "jv"},
    {"jbo", "", ""},      {"jpn", "", "ja"},    {"jpr", "", ""},      {"jrb", "", ""},
    {"kaa", "", ""},      {"kab", "", ""},      {"kac", "", ""},      {"kal", "", "kl"},
    {"kam", "", ""},      {"kan", "", "kn"},    {"kar", "", ""},      {"kas", "", "ks"},
    {"kau", "", "kr"},    {"kaw", "", ""},      {"kaz", "", "kk"},    {"kbd", "", ""},
    {"kha", "", ""},      {"khi", "", ""},      {"khm", "", "km"},    {"kho", "", ""},
    {"kik", "", "ki"},    {"kin", "", "rw"},    {"kir", "", "ky"},    {"kmb", "", ""},
    {"kok", "", ""},      {"kom", "", "kv"},    {"kon", "", "kg"},    {"kor", "", "ko"},
    {"kos", "", ""},      {"kpe", "", ""},      {"krc", "", ""},      {"krl", "", ""},
    {"kro", "", ""},      {"kru", "", ""},      {"kua", "", "kj"},    {"kum", "", ""},
    {"kur", "", "ku"},    {"kut", "", ""},      {"lad", "", ""},      {"lah", "", ""},
    {"lam", "", ""},      {"lao", "", "lo"},    {"lat", "", "la"},    {"lav", "", "lv"},
    {"lez", "", ""},      {"lim", "", "li"},    {"lin", "", "ln"},    {"lit", "", "lt"},
    {"lol", "", ""},      {"loz", "", ""},      {"ltz", "", "lb"},    {"lua", "", ""},
    {"lub", "", "lu"},    {"lug", "", "lg"},    {"lui", "", ""},      {"lun", "", ""},
    {"luo", "", ""},      {"lus", "", ""},      {"mac", "mkd", "mk"}, {"mad", "", ""},
    {"mag", "", ""},      {"mah", "", "mh"},    {"mai", "", ""},      {"mak", "", ""},
    {"mal", "", "ml"},    {"man", "", ""},      {"mao", "mri", "mi"}, {"map", "", ""},
    {"mar", "", "mr"},    {"mas", "", ""},      {"may", "msa", "ms"}, {"mdf", "", ""},
    {"mdr", "", ""},      {"men", "", ""},      {"mga", "", ""},      {"mic", "", ""},
    {"min", "", ""},      {"mis", "", ""},      {"mkh", "", ""},      {"mlg", "", "mg"},
    {"mlt", "", "mt"},    {"mnc", "", ""},      {"mni", "", ""},      {"mno", "", ""},
    {"moh", "", ""},      {"mon", "", "mn"},    {"mos", "", ""},      {"mul", "", ""},
    {"mun", "", ""},      {"mus", "", ""},      {"mwl", "", ""},      {"mwr", "", ""},
    {"myn", "", ""},      {"myv", "", ""},      {"nah", "", ""},      {"nai", "", ""},
    {"nap", "", ""},      {"nau", "", "na"},    {"nav", "", "nv"},    {"nbl", "", "nr"},
    {"nde", "", "nd"},    {"ndo", "", "ng"},    {"nds", "", ""},      {"nep", "", "ne"},
    {"new", "", ""},      {"nia", "", ""},      {"nic", "", ""},      {"niu", "", ""},
    {"nno", "", "nn"},    {"nob", "", "nb"},    {"nog", "", ""},      {"non", "", ""},
    {"nor", "", "no"},    {"nqo", "", ""},      {"nso", "", ""},      {"nub", "", ""},
    {"nwc", "", ""},      {"nya", "", "ny"},    {"nym", "", ""},      {"nyn", "", ""},
    {"nyo", "", ""},      {"nzi", "", ""},      {"oci", "", "oc"},    {"oji", "", "oj"},
    {"ori", "", "or"},    {"orm", "", "om"},    {"osa", "", ""},      {"oss", "", "os"},
    {"ota", "", ""},      {"oto", "", ""},      {"paa", "", ""},      {"pag", "", ""},
    {"pal", "", ""},      {"pam", "", ""},      {"pan", "", "pa"},    {"pap", "", ""},
    {"pau", "", ""},      {"peo", "", ""},      {"per", "fas", "fa"}, {"phi", "", ""},
    {"phn", "", ""},      {"pli", "", "pi"},    {"pol", "", "pl"},    {"pon", "", ""},
    {"por", "", "pt"},    {"pra", "", ""},      {"pro", "", ""},      {"pus", "", "ps"},
    {"que", "", "qu"},    {"raj", "", ""},      {"rap", "", ""},      {"rar", "", ""},
    {"roa", "", ""},      {"roh", "", "rm"},    {"rom", "", ""},      {"rum", "ron", "ro"},
    {"run", "", "rn"},    {"rup", "", ""},      {"rus", "", "ru"},    {"sad", "", ""},
    {"sag", "", "sg"},    {"sah", "", ""},      {"sai", "", ""},      {"sal", "", ""},
    {"sam", "", ""},      {"san", "", "sa"},    {"sas", "", ""},      {"sat", "", ""},
    {"scn", "", ""},      {"sco", "", ""},      {"sel", "", ""},      {"sem", "", ""},
    {"sga", "", ""},      {"sgn", "", ""},      {"shn", "", ""},      {"sid", "", ""},
    {"sin", "", "si"},    {"sio", "", ""},      {"sit", "", ""},      {"sla", "", ""},
    {"slo", "slk", "sk"}, {"slv", "", "sl"},    {"sma", "", ""},      {"sme", "", "se"},
    {"smi", "", ""},      {"smj", "", ""},      {"smn", "", ""},      {"smo", "", "sm"},
    {"sms", "", ""},      {"sna", "", "sn"},    {"snd", "", "sd"},    {"snk", "", ""},
    {"sog", "", ""},      {"som", "", "so"},    {"son", "", ""},      {"sot", "", "st"},
    {"spa", "", "es"},    {"srd", "", "sc"},    {"srn", "", ""},      {"srp", "", "sr"},
    {"srr", "", ""},      {"ssa", "", ""},      {"ssw", "", "ss"},    {"suk", "", ""},
    {"sun", "", "su"},    {"sus", "", ""},      {"sux", "", ""},      {"swa", "", "sw"},
    {"swe", "", "sv"},    {"syc", "", ""},      {"syr", "", ""},      {"tah", "", "ty"},
    {"tai", "", ""},      {"tam", "", "ta"},    {"tat", "", "tt"},    {"tel", "", "te"},
    {"tem", "", ""},      {"ter", "", ""},      {"tet", "", ""},      {"tgk", "", "tg"},
    {"tgl", "", "tl"},    {"tha", "", "th"},    {"tib", "bod", "bo"}, {"tig", "", ""},
    {"tir", "", "ti"},    {"tiv", "", ""},      {"tkl", "", ""},      {"tlh", "", ""},
    {"tli", "", ""},      {"tmh", "", ""},      {"tog", "", ""},      {"ton", "", "to"},
    {"tpi", "", ""},      {"tsi", "", ""},      {"tsn", "", "tn"},    {"tso", "", "ts"},
    {"tuk", "", "tk"},    {"tum", "", ""},      {"tup", "", ""},      {"tur", "", "tr"},
    {"tut", "", ""},      {"tvl", "", ""},      {"twi", "", "tw"},    {"tyv", "", ""},
    {"udm", "", ""},      {"uga", "", ""},      {"uig", "", "ug"},    {"ukr", "", "uk"},
    {"umb", "", ""},      {"und", "", ""},      {"urd", "", "ur"},    {"uzb", "", "uz"},
    {"vai", "", ""},      {"ven", "", "ve"},    {"vie", "", "vi"},    {"vol", "", "vo"},
    {"vot", "", ""},      {"wak", "", ""},      {"wal", "", ""},      {"war", "", ""},
    {"was", "", ""},      {"wel", "cym", "cy"}, {"wen", "", ""},      {"wln", "", "wa"},
    {"wol", "", "wo"},    {"xal", "", ""},      {"xho", "", "xh"},    {"yao", "", ""},
    {"yap", "", ""},      {"yid", "", "yi"},    {"yor", "", "yo"},    {"ypk", "", ""},
    {"zap", "", ""},      {"zbl", "", ""},      {"zen", "", ""},      {"zgh", "", ""},
    {"zha", "", "za"},    {"znd", "", ""},      {"zul", "", "zu"},    {"zun", "", ""},
    {"zxx", "", ""},      {"zza", "", ""}

};

// Changes the ASCII letters alone and asks no locale, so bytes outside A-Z, those of UTF-8 text
// included, come out as they went in.
std::string lowerCaseAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            // 'D' lies 3 past 'A', so it becomes 'a' + 3, which is 'd'. The arithmetic is done in
            // int, hence the cast back.
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

// Without a colon, find() gives npos and substr() takes the whole text, so a bare code needs no
// branch of its own. What follows a colon is not checked here: "en:zz" gives "eng" just as "en:00"
// does. A caller that cares about the extension needs playlistLanguage().
std::string matroskaLanguage(std::string_view code)
{
    // A playlist's langcode carries an extension after a colon ("en:00"); only the language
    // before it names the track's language.
    const std::string language = lowerCaseAscii(code.substr(0, code.find(':')));
    // The length decides which columns are searched below, so other lengths end here. That covers
    // the empty text, a lone "*" and a tag with a region such as "en-us".
    if (language.size() != 2 && language.size() != 3) {
        return kUndeterminedLanguage;
    }
    // The search runs from the first row and stops at the first match. It does not rely on the
    // sort order, but if two rows shared a code the earlier one would win.
    const auto found =
        std::find_if(std::begin(kLanguages), std::end(kLanguages), [&](const Language& entry) {
            // Two letters are compared with the two-letter column, three letters with both
            // three-letter columns. "deu" differs from "ger" in the first test, then matches the
            // terminology cell of the same row.
            return language == (language.size() == 2 ? entry.twoLetter : entry.bibliographic) ||
                   (language.size() == 3 && language == entry.terminology);
        });
    // Whichever column matched, the bibliographic code is the answer: "de", "deu" and "ger" all
    // give "ger". The table has a row for "und" itself, so that input gives the same answer as a
    // failed search and a caller cannot tell the two apart.
    return found == std::end(kLanguages) ? kUndeterminedLanguage : found->bibliographic;
}

namespace {

// Gives 0 to 15, or no value for a character that is not a hex digit. The optional is needed
// because 0 is a valid digit: callers must test whether a value is present, not whether it is
// nonzero.
std::optional<int> hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        // 'd' lies 3 past 'a', which gives 13. The upper-case branch counts from 'A' in the same
        // way.
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// Plain range tests do not depend on the locale and are defined for negative char values, which
// std::isalpha() does not accept.
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// Starts from a result that means "not understood" and fills it in as the checks pass. In the form
// with a colon, the extension and the understood flag are set last, so each early return there
// leaves both at their defaults.
PlaylistLanguage playlistLanguage(std::string_view langcode)
{
    PlaylistLanguage result;
    const std::size_t colon = langcode.find(':');
    // With no colon the text is taken as a bare code: "fr" and "fre" both give "fre", and the
    // extension stays empty. A bare "und" is found in the table, yet it counts as not understood,
    // because the outcome is compared with that same text.
    if (colon == std::string_view::npos) {
        result.language = matroskaLanguage(langcode);
        result.understood = result.language != kUndeterminedLanguage;
        return result;
    }
    // Exactly two characters must follow the first colon. In "en:00" the colon is at 2 and the
    // size is 5, which passes; "en:0" has 4 and "en:000" has 6, so they fail. This test also keeps
    // the two reads below inside the text.
    if (langcode.size() != colon + 3) {
        return result;
    }
    const auto high = hexDigit(langcode[colon + 1]);
    const auto low = hexDigit(langcode[colon + 2]);
    // This asks only whether both digits were read, so "00" passes. "en:0g" ends here with the
    // language still "und", because the letters have not been looked at yet.
    if (!high || !low) {
        return result;
    }
    const std::string_view letters = langcode.substr(0, colon);
    // An unspecified language is still a well-formed value. The language stays "und", but control
    // goes on to the extension: "*:01" ends as understood, with extension 1.
    if (letters == "*") {
        result.unspecified = true;
    } else if (letters.size() == 2 && isAsciiLetter(letters[0]) && isAsciiLetter(letters[1])) {
        // Only two ASCII letters get this far. "eng:00" is refused by the branch above, although
        // matroskaLanguage() alone would accept it.
        result.language = matroskaLanguage(letters);
        // Two letters that no row holds, as in "xx:00", end here before the extension is stored,
        // so the result is the same as for a malformed value.
        if (result.language == kUndeterminedLanguage) {
            return result;
        }
    } else {
        return result;
    }
    // The first digit counts sixteens: "0d" gives 0 * 16 + 13 = 13, and "FF" gives 15 * 16 + 15 =
    // 255, the largest value possible.
    result.extension = *high * 16 + *low;
    result.understood = true;
    return result;
}

} // namespace korvald
