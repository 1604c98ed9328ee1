// the walk over a finished search, the same on every system
#include "host.h"

int findnext(ffblk *f)
{
    if (f->next >= f->found.size())
        return 1;
    f->ff_name = f->found[f->next];
    ++f->next;
    return 0;
}
