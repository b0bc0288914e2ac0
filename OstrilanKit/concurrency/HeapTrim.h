#pragma once
// Hands the allocator's free memory back to the system a little after something large was freed
// (a scan's tree, a restored scan's): glibc keeps freed memory for the process, and a tree of a
// few hundred thousand nodes freed on a worker leaves its pages resident until the heap is
// trimmed. The trim runs on a worker `delaySeconds` after the first ask; asks until it runs are
// folded into it. The delay keeps it off the turns where the main thread allocates for the screens
// taking in a new outcome: the trim holds each heap's lock while it walks it.
namespace ostrilan::HeapTrim {

constexpr double delaySeconds = 2;

// Any thread. Without an application object (a process that is ending), nothing.
void soon();

} // namespace ostrilan::HeapTrim
