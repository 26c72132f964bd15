// Benchmark probes of the UI thread, started only through test variables
// (builds with test seams): a timer on the thread's main loop that notes how
// late each of its ticks comes (ZEL_TEST_LOOP_LATENCY names the file), and the
// moment the process's first window frame reached the display
// (ZEL_TEST_FIRST_FRAME). Both files are created by the process (never an
// existing file, so a second process given the same variable writes nothing).
#pragma once

#include <string>

class CLoopLatencyProbe {
public:
    static constexpr int kPeriodMs = 10;

    // Starts the timer on the calling thread's default main context when
    // ZEL_TEST_LOOP_LATENCY is set; at most once per process.
    static void StartFromTestSeam();
    // Starts the timer on the calling thread's default main context, writing to
    // path (for a benchmark's peer program, which has no test variables).
    // False when the file cannot be created or a timer runs already.
    static bool Start(const std::string& path);
    // Writes what is not written yet. The timer writes every second by itself,
    // and the process's exit writes the rest.
    static void Flush();

    // Notes the first frame of a window of the process on the display in the
    // file ZEL_TEST_FIRST_FRAME names: "frame <steady clock ns>". Once per process.
    static void NoteFirstFrame();
};
