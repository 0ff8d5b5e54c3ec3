#include "startup/font_match_cache.h"

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using MatchFunction = FcPattern *(*)(FcConfig *, FcPattern *, FcResult *);

// fontconfig's own FcFontMatch: the next definition after this library's.
MatchFunction fontconfigMatch()
{
    static const auto match = reinterpret_cast<MatchFunction>(dlsym(RTLD_NEXT, "FcFontMatch"));
    return match;
}

// The family of a request that holds one family name and nothing else, or null.
const FcChar8 *familyOnly(FcPattern *pattern)
{
    FcChar8 *family = nullptr;
    FcChar8 *second = nullptr;
    if (FcPatternObjectCount(pattern) != 1 || FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch
        || FcPatternGetString(pattern, FC_FAMILY, 1, &second) == FcResultMatch)
        return nullptr;
    return family;
}

struct Kept {
    FcPattern *font;
    FcResult result;
};

// The answers, for the fonts installed when they were given: a new configuration (fonts installed
// or removed and read again) or a font the program added itself starts over.
class Answers {
public:
    // A reference of its own to the kept answer, or null.
    FcPattern *find(const FcChar8 *family, FcResult *result)
    {
        std::lock_guard lock(m_mutex);
        startOverIfFontsChanged();
        const auto it = m_kept.find(reinterpret_cast<const char *>(family));
        if (it == m_kept.end())
            return nullptr;
        FcPatternReference(it->second.font);
        *result = it->second.result;
        return it->second.font;
    }

    void keep(const FcChar8 *family, FcPattern *font, FcResult result)
    {
        std::lock_guard lock(m_mutex);
        startOverIfFontsChanged();
        auto [it, added] = m_kept.try_emplace(reinterpret_cast<const char *>(family), Kept{font, result});
        if (added)
            FcPatternReference(font);
    }

    std::size_t size()
    {
        std::lock_guard lock(m_mutex);
        return m_kept.size();
    }

private:
    void startOverIfFontsChanged()
    {
        FcConfig *config = FcConfigGetCurrent();
        const FcFontSet *added = FcConfigGetFonts(config, FcSetApplication);
        const int addedCount = added ? added->nfont : 0;
        if (config == m_config && addedCount == m_addedCount)
            return;
        for (const auto &[family, kept] : m_kept)
            FcPatternDestroy(kept.font);
        m_kept.clear();
        m_config = config;
        m_addedCount = addedCount;
    }

    std::mutex m_mutex;
    FcConfig *m_config = nullptr;
    int m_addedCount = 0;
    std::unordered_map<std::string, Kept> m_kept;
};

// Never destroyed: font engines let go of their answers while the program ends.
Answers &answers()
{
    static auto *kept = new Answers;
    return *kept;
}

}  // namespace

// Answers a family-only request with no configuration named (the current one) from the kept
// answers. The caller owns a reference, as with fontconfig's own answer, and only reads it: Qt's
// fallback look-up reads the font's character set and destroys its reference with its engine.
extern "C" __attribute__((visibility("default"))) FcPattern *FcFontMatch(FcConfig *config, FcPattern *pattern,
                                                                         FcResult *result)
{
    const MatchFunction match = fontconfigMatch();
    const FcChar8 *family = config == nullptr ? familyOnly(pattern) : nullptr;
    if (!family)
        return match(config, pattern, result);
    if (FcPattern *kept = answers().find(family, result))
        return kept;
    FcPattern *font = match(config, pattern, result);
    if (font)
        answers().keep(family, font, *result);
    return font;
}

namespace font_match_cache {

std::size_t keptFamilies() { return answers().size(); }

void askForEveryFamily()
{
    FcPattern *all = FcPatternCreate();
    FcObjectSet *familyNames = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *families = FcFontList(nullptr, all, familyNames);
    for (int i = 0; families && i < families->nfont; ++i) {
        // Qt names a family by its first name, as fontconfig lists it.
        FcChar8 *family = nullptr;
        if (FcPatternGetString(families->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        FcPattern *request = FcPatternCreate();
        FcPatternAddString(request, FC_FAMILY, family);
        FcResult result;
        if (FcPattern *font = FcFontMatch(nullptr, request, &result))
            FcPatternDestroy(font);
        FcPatternDestroy(request);
    }
    if (families)
        FcFontSetDestroy(families);
    FcObjectSetDestroy(familyNames);
    FcPatternDestroy(all);
}

}  // namespace font_match_cache
