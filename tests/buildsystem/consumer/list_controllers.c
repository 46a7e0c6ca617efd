/* Lists the controllers through the installed library; exit 0 when List
 * works (the real library on a machine without a controller finds none). */
#include <stdio.h>

#include "RZ740COMMANDLIB_win32.h"

int main(void) {
    char listing[4096];
    int found = List(listing, (int)sizeof listing);
    printf("List: %d \"%s\"\n", found, found > 0 ? listing : "");
    return found >= 0 ? 0 : 1;
}
