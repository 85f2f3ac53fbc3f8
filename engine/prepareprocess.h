#ifndef PREPAREPROCESS_H
#define PREPAREPROCESS_H

// What every program of Dorvale sets up before anything else: the window,
// the command line and the benchmarks call it first thing in main, before
// the Qt application object and before any thread is started.
//   - the local time zone is named in TZ (see localtimezone.h), so that no
//     time conversion re-reads /etc/localtime;
//   - file names convert to and from QString without loss, whatever their
//     bytes (see filename.h), under the locale's own encoding.
void prepareProcess();

#endif
