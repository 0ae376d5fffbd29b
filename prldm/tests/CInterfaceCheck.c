/* The device managers' C interfaces as a plain C program sees them: the headers compile as strict
   C99 and the functions link and run. */
#include <stdio.h>

#include "prldm/callstat/callstat.h"

static int check_callstat(void)
{
    tag_service_handle stat = callstat_create();
    if (stat == NULL)
        return 1;
    callstat_addstats(stat, 1, "text");
    callstat_addstats_int(stat, 2, 3);
    callstat_replacestats(stat, 1, "other");
    callstat_replacestats_int(stat, 2, 4);
    callstat_append(stat, stat);
    callstat_destroy(stat);
    return 0;
}

int main(void)
{
    int failures = check_callstat();
    if (failures)
        fprintf(stderr, "%d C interface checks failed\n", failures);
    return failures;
}
