#pragma once

// The C library's allocator keeps a pool of memory for each thread that allocates. The merge's
// threads each fill and free a pool of their own, so the process keeps the sum of their peaks;
// two pools shared by all hold the peak of the whole instead, and cost no time that shows.
// Called first in main, before any thread starts. Where the C library has no such pools,
// nothing.
void ShareMallocArenas();
