/* A module that drops a block it grew with realloc, as a library that unloads itself might. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((noinline)) void keepGrownBlock(void)
{
    char* block = realloc(NULL, 64);
    if (!block) return;
    memset(block, 'x', 64);
    block = realloc(block, 128);
    /* Printed, so the allocation is used and cannot be left out. */
    printf("block at %p\n", (void*)block);
}
