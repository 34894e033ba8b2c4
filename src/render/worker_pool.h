// The threads that trace rows: how many a run starts by default, and the pool
// that starts them.
#pragma once

namespace lumivex {

// One thread per CPU the process may run on (its affinity mask), at least one.
unsigned default_thread_count();

} // namespace lumivex
