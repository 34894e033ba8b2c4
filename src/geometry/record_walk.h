// The one walk over a tree of object lists: a record, then its contents
// (under child), then the records after it (under next).
//
// It iterates instead of recursing: lists may hold a million records and
// boxes may nest ten thousand deep.  The nearest-hit search keeps a loop of
// its own, since it skips the contents of the boxes a ray misses.
#pragma once

#include "geometry/object.h"

#include <cstddef>
#include <type_traits>
#include <vector>

namespace lumivex {

// Whether a walk goes on past the first record's own contents.
enum class walk_scope {
    whole_list,   // the first record, its contents and every record after it
    root_only,    // the first record and its contents alone
};

// Calls visit(record, depth) on every record in walk order, depth being the
// number of boxes around the record below first's list.  A visit that
// returns bool stops the walk by returning true; the walk then returns that
// record, and null otherwise.
template <typename Record, typename Visit>
Record* for_each_record(Record* first, walk_scope scope, Visit visit)
{
    // where the walk goes on after the contents of each box it entered
    std::vector<Record*> resume;
    Record* o = first;
    bool at_root = scope == walk_scope::root_only;
    for (;;) {
        if (o == nullptr) {
            if (resume.empty())
                return nullptr;
            o = resume.back();
            resume.pop_back();
            continue;
        }
        if constexpr (std::is_same_v<decltype(visit(*o, resume.size())), bool>) {
            if (visit(*o, resume.size()))
                return o;
        } else {
            visit(*o, resume.size());
        }
        Record* following = at_root ? nullptr : o->next;
        at_root = false;
        if (o->child != nullptr) {
            resume.push_back(following);
            o = o->child;
        } else {
            o = following;
        }
    }
}

} // namespace lumivex
