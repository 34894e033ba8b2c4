/*
 * Matches a scene word against one keyword's synonyms, in slot order.
 */
#include "scene/statement_reader.h"

namespace lumivex {

bool keyword_matches(const char* const (&words)[4], const char* word)
{
    for (const char* keyword : words) {
        // The first null ends the search, so synonyms must fill the slots from the front.
        if (keyword == nullptr)
            return false;
        if (same_word(word, keyword))
            return true;
    }
    return false;
}

} // namespace lumivex
