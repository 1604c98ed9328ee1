// the one way out of a run; in a file of its own so that a test harness
// can link its own in place of this one and go on after a fatal error
#include "qarvel.h"

#include <cstdio>
#include <cstdlib>

void leave(int status)
{
    if (exit_status > status)
        status = exit_status;
    // the second thread lets go of the files before they are removed
    ring_stop();
    progress_end();
    discard_output();
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s", texts::stdout_failed);
        status = 1;
    }
    exit(status);
}
