#ifndef LOCALTIMEZONE_H
#define LOCALTIMEZONE_H

// Names the local time zone in TZ when TZ is not set, as the zone the
// system uses anyway (its /etc/localtime). Without TZ the C library checks
// that file again on every local-time conversion (the log's time stamps, the
// report's date), a dozen file-system calls each. Call at the start of main,
// before any thread is started.
void pinLocalTimeZone();

#endif
