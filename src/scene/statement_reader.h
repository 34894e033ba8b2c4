// The one loop behind every statement with a parenthesised keyword list.
//
// A statement is described by tables: its own keywords, the keywords it
// shares with its kind, whether it takes attribute clauses, its complete
// mask and its two error locations.  read_parameter_list reads "(", then
// words up to ")": each word goes to the attribute clauses, then to the
// keyword tables; ")" ends the list and anything else is fatal.
#pragma once

#include "base/report.h"
#include "geometry/object.h"
#include "scene/attributes.h"
#include "scene/lexer.h"
#include "scene/reader_context.h"

#include <cstdint>
#include <optional>
#include <span>

namespace lumivex {

// One keyword of a statement: the word and its synonyms, how its value is
// read and where it goes, and the bit it sets in the required mask (0: optional).
template <typename Target>
struct keyword_entry {
    const char* words[4];   // unused synonym slots are null
    void (*read)(reader_context& ctx, Target& target);
    uint16_t required_bit;
};

template <typename Target>
struct statement_rules {
    std::span<const keyword_entry<Target>> own_keywords;
    std::span<const keyword_entry<Target>> shared_keywords = {};
    // The record the attribute clauses change; null when the statement takes none.
    surface_info* (*attributes)(Target& target) = nullptr;
    error unknown_word;   // "undefined parameter"
    // "too few parameters"; none when nothing is required or the statement
    // judges its completeness itself (from the returned mask or a count).
    std::optional<error> incomplete = std::nullopt;
    uint16_t complete_mask = 0;
};

// Is word the keyword or one of its synonyms?
bool keyword_matches(const char* const (&words)[4], const char* word);

template <typename Target>
const keyword_entry<Target>* find_keyword(std::span<const keyword_entry<Target>> keywords, const char* word)
{
    for (const keyword_entry<Target>& entry : keywords)
        if (keyword_matches(entry.words, word))
            return &entry;
    return nullptr;
}

// Handles one word of the list; true when it was the closing ")".
template <typename Target>
bool read_parameter(reader_context& ctx, const statement_rules<Target>& rules, Target& target,
                    const char* word, uint16_t& mask)
{
    if (same_word(word, ")"))
        return true;
    // attribute clauses first, where the statement takes them
    if (rules.attributes != nullptr && attribute_clause(ctx.lex, word, *rules.attributes(target)))
        return false;
    // then the statement's own keywords and those of its kind
    const keyword_entry<Target>* entry = find_keyword(rules.own_keywords, word);
    if (entry == nullptr)
        entry = find_keyword(rules.shared_keywords, word);
    if (entry != nullptr) {
        entry->read(ctx, target);
        mask |= entry->required_bit;
        return false;
    }
    // anything else fails, the empty word at the end of the input included
    fatal_error(rules.unknown_word);
}

// Reads "( keyword value ... )" into target and returns the mask of the
// required keywords given.
template <typename Target>
uint16_t read_parameter_list(reader_context& ctx, const statement_rules<Target>& rules, Target& target)
{
    ctx.lex.expect_open();
    uint16_t mask = 0;
    bool done = false;
    // a list that the end of the input cuts off after a whole word is judged
    // by its mask alone
    while (!done && !ctx.lex.input_ended()) {
        word_buffer word;
        ctx.lex.read_token(word);
        done = read_parameter(ctx, rules, target, word, mask);
    }
    if (rules.incomplete && mask != rules.complete_mask)
        fatal_error(*rules.incomplete);
    return mask;
}

} // namespace lumivex
