// How many threads trace rows when the command line does not say.
#pragma once

namespace lumivex {

// Every hardware thread of the machine, and at least one.
unsigned default_thread_count();

} // namespace lumivex
