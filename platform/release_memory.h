#pragma once
// Gives memory the allocator holds free back to the system, whichever
// allocator the program runs on: the C library's malloc, or tcmalloc, which
// avdirector links when it is installed. For after a phase that freed many
// small blocks (a parsed document), before the run grows again.

void ReleaseFreeMemory();
