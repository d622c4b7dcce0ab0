// How the program's heap gives memory back to the system.
#pragma once

namespace velvo::platform {

// Called once at start, before any thread: at most two malloc arenas (each thread that
// allocates would otherwise get its own, which keeps its peak for good), and blocks of 128 KiB
// and more (decoded frames, pictures) mapped one by one so that each goes back to the system
// when freed. glibc would otherwise raise that threshold after the first such block is freed
// and from then on keep them in the heap.
void configureHeapForLongRunning();

// Hands the free pages of the heap back to the system; for after a burst of work (a closed
// panel, the frames of an action let go) whose memory would otherwise stay with the process.
void releaseFreeHeapMemory();

} // namespace velvo::platform
