// The temporary files beside a destination: their names, the lock that tells
// a live one from a stale one, and the sweep of stale ones.
#pragma once

#include <string>
#include <sys/types.h>

namespace lumivex {

// Temporaries of destination are the stem followed by a number: the stem is
// ".NAME.partial-" in the destination's folder, or, where that would make a
// name longer than the folder allows, ".PREFIX~HASH.partial-" with as much of
// the name as fits and a hash of all of it.
std::string temporary_stem(const std::string& destination);

// A new temporary of the stem, created exclusively with the given mode (the
// umask applies) and locked for as long as fd stays open; fd -1 and errno on
// failure.  A name in use by a live run, or kept for a resume, is skipped.
struct locked_temporary {
    int fd = -1;
    std::string path;
};
locked_temporary create_locked_temporary(const std::string& stem, mode_t mode);

// The stale temporaries of the stem (those no open descriptor locks): all of
// them are removed, or all but the newest when keep_newest.
void sweep_stale_temporaries(const std::string& stem, bool keep_newest);

// The newest stale temporary of the stem, or "".
std::string newest_stale_temporary(const std::string& stem);

} // namespace lumivex
