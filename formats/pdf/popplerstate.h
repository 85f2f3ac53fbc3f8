#ifndef POPPLERSTATE_H
#define POPPLERSTATE_H

namespace formats {

// Sets up Poppler's process-wide state once and keeps it for the life of the
// process: its global parameters (quiet, text as UTF-8) and the state it
// builds lazily and without a lock on the first page it draws (the colour
// management profiles), by reading the text of a tiny document held in
// memory. Every PDF reader calls it before it opens a file; the first call
// does the work, the others wait for it, so that readers on many threads
// never race on that state.
void preparePoppler();

} // namespace formats

#endif
