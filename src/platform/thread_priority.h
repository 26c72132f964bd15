// Scheduling weight of the calling thread: a thread whose work can wait yields the
// processor to the others of its process when the processor is the bottleneck.
#pragma once

// Raises the calling thread's nice value by steps (0 leaves it as it is; at most
// 19). A thread cannot take the step back without privileges. False when the
// system refused.
bool LowerCurrentThreadPriority(int steps);
