/*
 * Splits comma-separated feature and axis settings into items, has HarfBuzz parse each one, and
 * answers whether a feature tag is registered or present in a face. Both parsers take their items
 * from the same splitter and check the tag's spelling before HarfBuzz sees it, handing rejects
 * back through an optional list. The two error functions at the end run those parsers and turn the
 * first problem into a message, an empty string meaning none. The functions keep no state between
 * calls.
 */
#include "platform/text/Features.h"

#include <hb-ot.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "platform/raster/Font.h"

namespace kalvero::text {

namespace {

// The OpenType feature registry, but for the numbered ss01..ss20 and
// cv01..cv99 (IsRegisteredFeature). Sorted.
constexpr const char* Registered[] = {
    "aalt", "abvf", "abvm", "abvs", "afrc", "akhn", "apkn", "blwf", "blwm", "blws", "c2pc", "c2sc", "calt", "case",
    "ccmp", "cfar", "chws", "cjct", "clig", "cpct", "cpsp", "cswh", "curs", "dist", "dlig", "dnom", "dtls", "expt",
    "falt", "fin2", "fin3", "fina", "flac", "frac", "fwid", "half", "haln", "halt", "hist", "hkna", "hlig", "hngl",
    "hojo", "hwid", "init", "isol", "ital", "jalt", "jp04", "jp78", "jp83", "jp90", "kern", "lfbd", "liga", "ljmo",
    "lnum", "locl", "ltra", "ltrm", "mark", "med2", "medi", "mgrk", "mkmk", "mset", "nalt", "nlck", "nukt", "numr",
    "onum", "opbd", "ordn", "ornm", "palt", "pcap", "pkna", "pnum", "pref", "pres", "pstf", "psts", "pwid", "qwid",
    "rand", "rclt", "rkrf", "rlig", "rphf", "rtbd", "rtla", "rtlm", "ruby", "rvrn", "salt", "sinf", "size", "smcp",
    "smpl", "ssty", "stch", "subs", "sups", "swsh", "titl", "tjmo", "tnam", "tnum", "trad", "twid", "unic", "valt",
    "vapk", "vatu", "vchw", "vert", "vhal", "vjmo", "vkna", "vkrn", "vpal", "vrt2", "vrtr", "zero",
};

// A tag as an item spells it: one to four letters, digits or blanks after
// the first character.
bool WellFormedTag(const std::string& Item, size_t From) {
    size_t End = From;
    // Counting stops at five, enough to tell that a tag is too long: "smcpx" gives 5 and fails,
    // while "wght=700" stops at the equals sign with 4 and passes.
    while (End < Item.size() && End - From < 5 &&
           (std::isalnum(static_cast<unsigned char>(Item[End])) || Item[End] == '_'))
        ++End;
    return End > From && End - From <= 4;
}

}  // namespace

std::vector<std::string> ListItems(const std::string& List) {
    std::vector<std::string> Items;
    size_t Start = 0;
    // The bound includes the list's size, so an empty list or a trailing comma gives one last
    // empty item, which is then dropped. " smcp,, -liga" yields "smcp" and "-liga".
    while (Start <= List.size()) {
        const size_t Stop = std::min(List.find(',', Start), List.size());
        size_t A = Start, B = Stop;
        while (A < B && std::isspace(static_cast<unsigned char>(List[A]))) ++A;
        while (B > A && std::isspace(static_cast<unsigned char>(List[B - 1]))) --B;
        if (B > A) Items.push_back(List.substr(A, B - A));
        Start = Stop + 1;
    }
    return Items;
}

std::vector<hb_feature_t> ParseFeatures(const std::string& List, std::vector<std::string>* Unread) {
    std::vector<hb_feature_t> Out;
    for (const std::string& Item : ListItems(List)) {
        hb_feature_t Feature;
        // Item[0] is there to read because ListItems returns no empty items. A leading sign is no
        // part of the tag, so "-liga" is checked from index 1.
        const size_t TagAt = Item[0] == '-' || Item[0] == '+' ? 1 : 0;
        if (WellFormedTag(Item, TagAt) && hb_feature_from_string(Item.c_str(), int(Item.size()), &Feature))
            Out.push_back(Feature);
        else if (Unread)
            Unread->push_back(Item);
    }
    return Out;
}

std::vector<hb_variation_t> ParseVariations(const std::string& List, std::vector<std::string>* Unread) {
    std::vector<hb_variation_t> Out;
    // The magnitude must stay below 32768, as 32768 * 65536 is 2^31, one more than a signed 32-bit
    // value holds. Infinities and NaN go to Unread too.
    for (const std::string& Item : ListItems(List)) {
        hb_variation_t Variation;
        // Fixed 16.16 holds the design coordinates FreeType takes.
        if (WellFormedTag(Item, 0) && hb_variation_from_string(Item.c_str(), int(Item.size()), &Variation) &&
            std::isfinite(Variation.value) && std::abs(Variation.value) < 32768)
            Out.push_back(Variation);
        else if (Unread)
            Unread->push_back(Item);
    }
    return Out;
}

std::string TagText(hb_tag_t Tag) {
    char Text[5] = {};
    hb_tag_to_string(Tag, Text);
    // HarfBuzz writes four characters and no terminator, so the length is given explicitly.
    std::string Out(Text, 4);
    while (!Out.empty() && Out.back() == ' ') Out.pop_back();
    return Out;
}

bool IsRegisteredFeature(hb_tag_t Tag) {
    const std::string Text = TagText(Tag);
    // Numbered tags are decided by range: "ss20" passes, "ss21" and "cv00" fail. Others ending in
    // two digits, such as "jp78", go on to the table.
    if (Text.size() == 4 && std::isdigit(static_cast<unsigned char>(Text[2])) &&
        std::isdigit(static_cast<unsigned char>(Text[3]))) {
        const int Number = (Text[2] - '0') * 10 + (Text[3] - '0');
        if (Text.starts_with("ss")) return Number >= 1 && Number <= 20;
        if (Text.starts_with("cv")) return Number >= 1 && Number <= 99;
    }
    // The search needs Registered kept in byte order. Comparing as string_view compares the text,
    // not the pointers.
    return std::binary_search(std::begin(Registered), std::end(Registered), Text,
                              [](const auto& A, const auto& B) { return std::string_view(A) < std::string_view(B); });
}

bool FaceHasFeature(const TFaceFile& Face, hb_tag_t Tag) {
    // Borrowed from the font, so it is not destroyed here.
    hb_face_t* HbFace = hb_font_get_face(Face.Font.get());
    for (const hb_tag_t Table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
        hb_tag_t Tags[64];
        // Tags are read 64 at a time; Count goes in as the room in Tags and comes back as the
        // number written. With 130 tags the rounds start at 0, 64 and 128, and the last ends the
        // loop as 128 + 2 reaches the total.
        for (unsigned Start = 0;; Start += 64) {
            unsigned Count = 64;
            const unsigned Total = hb_ot_layout_table_get_feature_tags(HbFace, Table, Start, &Count, Tags);
            if (std::find(Tags, Tags + Count, Tag) != Tags + Count) return true;
            if (Start + Count >= Total || Count == 0) break;
        }
    }
    return false;
}

}  // namespace kalvero::text

namespace kalvero {

std::string FeatureListError(const std::string& List) {
    std::vector<std::string> Unread;
    const std::vector<hb_feature_t> Features = text::ParseFeatures(List, &Unread);
    // Unreadable items are reported ahead of unregistered tags, whatever their order in the list.
    if (!Unread.empty())
        return "\"" + Unread.front() +
               "\" is no OpenType feature setting (such as smcp, -liga, ss01, zero or frac[1:3])";
    for (const hb_feature_t& F : Features)
        if (!text::IsRegisteredFeature(F.tag))
            return "\"" + text::TagText(F.tag) +
                   "\" is no registered OpenType feature (such as liga, smcp, tnum or ss01)";
    return {};
}

std::string VariationListError(const std::string& List) {
    std::vector<std::string> Unread;
    // Only the rejects matter here. Axis tags are not checked against a registry or a face, so
    // "abcd=1" passes.
    text::ParseVariations(List, &Unread);
    if (!Unread.empty()) return "\"" + Unread.front() + "\" is no axis setting TAG=VALUE (such as wght=700 or wdth=85)";
    return {};
}

}  // namespace kalvero
