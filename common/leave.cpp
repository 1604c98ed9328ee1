// the one way out of a run; in a file of its own so that a test harness
// can link its own in place of this one and go on after a fatal error
#include "output.h"

#include "console.h"
#include "run.h"
#include "texts.h"

#include <cstdio>
#include <cstdlib>

void leave(int status)
{
    end_outputs();
    sync_run();
    if (exit_status > status)
        status = exit_status;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        console_write(2, texts::stdout_failed);
        status = 1;
    }
    exit(status);
}
