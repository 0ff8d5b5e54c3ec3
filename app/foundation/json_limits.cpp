/*
 * Bounds the nesting of JSON text with a single flat scan before the parser sees it, so overly
 * deep input is refused early. Both kinds of refusal reach the caller as an AppError of kind
 * format.
 */
#include "foundation/json_limits.h"

#include "foundation/app_error.h"

#include <nlohmann/json.hpp>

bool jsonNestingWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        switch (*p++) {
        case '"':
            // Brackets inside a string do not count: skip to its closing quote.
            while (p < end) {
                const char c = *p++;
                if (c == '\\') {
                    // Skips the escaped character, so that \" does not end the string.
                    ++p;
                } else if (c == '"') {
                    break;
                }
            }
            break;
        case '[':
        case '{':
            // With maxDepth 2, "[[1]]" passes and "[[[1]]]" fails at its third bracket.
            if (++depth > maxDepth)
                return false;
            break;
        case ']':
        case '}':
            // Bracket kinds and balance are not checked here; malformed text is left for the
            // parser to reject.
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

nlohmann::ordered_json parseJsonChecked(std::string_view text)
{
    if (!jsonNestingWithin(text))
        throw AppError(AppError::Kind::format, QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth));
    try {
        return nlohmann::ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        throw AppError(AppError::Kind::format, QStringLiteral("not valid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}
