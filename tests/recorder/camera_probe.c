/* Asks the recorder for a recorder on the camera handle given as the only
 * argument and prints the answer: run from a folder of its own, it shows how
 * the library fares with or without the camera driver beside it. */
#include <stdio.h>
#include <stdlib.h>

#include "qvavi.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    uint32_t id = 0;
    const uint32_t result = qvavi_InitAVI(&id, (uint32_t)strtoul(argv[1], NULL, 10));
    if (result == QV_SUCCESS) qvavi_ExitAVI(id);
    printf("%u\n", result);
    return 0;
}
