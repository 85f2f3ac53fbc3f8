#ifndef LOCALTIMEZONE_H
#define LOCALTIMEZONE_H

// Names the local time zone in TZ when TZ is not set, as the zone the
// system uses anyway (its /etc/localtime). Without TZ the C library checks
// that file again on every local-time conversion, and libzip converts the
// time of every member of every package it opens: a dozen file-system calls
// per document. Call at the start of main, before any thread is started.
void pinLocalTimeZone();

#endif
