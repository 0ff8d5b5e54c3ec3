/*
 * Counts the brackets open outside strings and stops at the first one past the limit: with
 * maxDepth 1, "[[" is refused at its second bracket.
 */
#include "data/json_depth.h"

bool jsonDepthWithin(const QByteArray &text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash covers just the next byte, so an escaped quote leaves the string open.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}
