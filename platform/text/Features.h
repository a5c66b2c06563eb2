// OpenType features and variable-font axes as a text setting names them
// (TTextSetting::Features, ::Variations in platform/raster/Font.h): lists of
// items separated by commas, each in HarfBuzz's syntax ("smcp", "-liga",
// "ss01", "frac[1:3]"; "wght=700"), read into what HarfBuzz and FreeType take,
// and what a face has of them.
#pragma once

#include <hb.h>

#include <string>
#include <vector>

#include "platform/text/FontFaces.h"

namespace kalvero::text {

// The items of a list, blanks around them taken off, empty ones left out.
std::vector<std::string> ListItems(const std::string& List);

// The features of List that HarfBuzz reads; the items it cannot read are
// added to Unread when given.
std::vector<hb_feature_t> ParseFeatures(const std::string& List, std::vector<std::string>* Unread = nullptr);
// The axis settings of List, likewise.
std::vector<hb_variation_t> ParseVariations(const std::string& List, std::vector<std::string>* Unread = nullptr);

// Whether Tag is a feature of the OpenType feature registry (ss01..ss20 and
// cv01..cv99 among them).
bool IsRegisteredFeature(hb_tag_t Tag);
// Whether Face's substitution or positioning tables have the feature Tag.
bool FaceHasFeature(const TFaceFile& Face, hb_tag_t Tag);

// "smcp" for HB_TAG('s','m','c','p'), its trailing blanks taken off.
std::string TagText(hb_tag_t Tag);

}  // namespace kalvero::text
