#pragma once

#include <cstddef>

// fontconfig's answers to "which installed font does this family name", kept once per process.
//
// Qt looks for a character that the fonts of a text do not have in every family of a fallback
// list (about 220 families on a desktop with the Noto fonts), asking fontconfig for the font each
// family names; each of its font engines (one per family, size, weight and script on screen) asks
// anew and keeps the answers for itself. Each answer weighs the request against every installed
// font, and a character no font has (an emoji where no emoji font is installed) takes the whole
// list: several such walks of 220 look-ups come before the first list is drawn, and more in the
// first search. The answer depends on nothing but the family name and the fonts installed, so the
// program answers these requests (a pattern holding one family name and nothing else) from what
// it was told the first time, shared by every engine and thread. `FcFontMatch` is defined in the
// program's own library, which the dynamic linker searches before fontconfig; any other request
// goes to fontconfig as it came.
namespace font_match_cache {

// How many family names are kept; 0 until a font engine has looked for a fallback.
std::size_t keptFamilies();

}  // namespace font_match_cache
