// How many threads trace rows when nothing says otherwise.
#pragma once

namespace lumivex {

// One thread per CPU the process may run on (its affinity mask, which taskset
// or a container may limit), and at least one.
unsigned default_thread_count();

} // namespace lumivex
