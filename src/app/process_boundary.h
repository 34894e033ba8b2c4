// Where the program meets its process: the standard descriptors and the
// signals that would otherwise end a run with an image half written.
#pragma once

namespace lumivex {

// Called first thing in main.  Descriptors 0, 1 and 2 that are closed are
// opened on /dev/null, so that no file the run opens can take their place and
// receive report text.  SIGPIPE and SIGXFSZ are ignored: a closed pipe or a
// file-size limit turns into a failed write that the run reports.  SIGINT,
// SIGTERM and SIGHUP (unless ignored already) remove the temporary file of the
// image being written before the signal ends the process as usual.
void guard_process_boundary();

} // namespace lumivex
