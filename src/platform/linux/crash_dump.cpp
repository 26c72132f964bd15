// The text crash dump: written with open/write/rename on descriptors and fixed
// buffers, because the crashed thread may hold any lock of the process.
#include "platform/crash_dump.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/linux/crash_registers.h"
#include "platform/linux/process_maps.h"
#include "platform/linux/signal_safe_locator.h"
#include "platform/linux/signal_safe_writer.h"

namespace {

constexpr int kMaxFrames = 64;
constexpr int kStackWords = 32;
constexpr int kNameAttempts = 16;
const char kTempSuffix[] = ".tmp";

std::atomic<int> g_folderFd{-1};
char g_name[NAME_MAX + 1];

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "";
    }
}

const char* CodeName(int signal, int code) {
    switch (code) {
    case SI_USER:
        return "SI_USER";
    case SI_TKILL:
        return "SI_TKILL";
    case SI_QUEUE:
        return "SI_QUEUE";
    case SI_KERNEL:
        return "SI_KERNEL";
    default:
        break;
    }
    struct Name {
        int signal;
        int code;
        const char* name;
    };
    static const Name kNames[] = {
        {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
        {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
        {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
        {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
        {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
        {SIGILL, ILL_PRVREG, "ILL_PRVREG"},    {SIGILL, ILL_COPROC, "ILL_COPROC"},
        {SIGILL, ILL_BADSTK, "ILL_BADSTK"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
        {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
        {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
        {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
        {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    };
    for (const Name& name : kNames) {
        if (name.signal == signal && name.code == code) {
            return name.name;
        }
    }
    return "";
}

// " offset=0x.. section=NAME+0x.. module=PATH" or " unknown"; the module path
// comes last so that a path with blanks stays readable to the end of the line.
void WriteLocation(CSignalSafeWriter& out, std::uintptr_t address) {
    static SafeLocation where; // one crash at a time runs this
    if (!LocateAddressSafely(address, where)) {
        out.Text(" unknown");
        return;
    }
    if (where.haveLinkAddress) {
        out.Text(" offset=").Hex(where.linkAddress);
    }
    if (where.haveSection) {
        out.Text(" section=").Text(where.section).Char('+').Hex(where.sectionOffset);
    }
    out.Text(" module=").Text(where.path);
}

void WriteThreadName(CSignalSafeWriter& out, std::uint64_t threadId) {
    char path[64];
    {
        // "/proc/self/task/<tid>/comm" built by hand.
        const char head[] = "/proc/self/task/";
        std::size_t n = 0;
        for (const char* p = head; *p != '\0'; ++p) {
            path[n++] = *p;
        }
        char digits[24];
        std::size_t d = 0;
        do {
            digits[d++] = static_cast<char>('0' + threadId % 10);
            threadId /= 10;
        } while (threadId != 0);
        while (d > 0) {
            path[n++] = digits[--d];
        }
        for (const char* p = "/comm"; *p != '\0'; ++p) {
            path[n++] = *p;
        }
        path[n] = '\0';
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char name[32];
    const ssize_t n = ::read(fd, name, sizeof(name));
    ::close(fd);
    if (n > 0) {
        std::size_t length = static_cast<std::size_t>(n);
        while (length > 0 && (name[length - 1] == '\n' || name[length - 1] == '\0')) {
            --length;
        }
        out.Char(' ').Bytes(name, length);
    }
}

struct BacktraceStep {
    CSignalSafeWriter* out;
    const CrashContext* crash;
    void* frames[kMaxFrames];
    int count;
};

void CaptureFrames(void* value) {
    auto* step = static_cast<BacktraceStep*>(value);
    step->count = ::backtrace(step->frames, kMaxFrames);
}

void WriteFrame(CSignalSafeWriter& out, int number, std::uintptr_t address) {
    out.Text("  #").Dec(static_cast<std::uint64_t>(number)).Char(' ').Address(address);
    WriteLocation(out, address);
    out.Char('\n');
}

void WriteBacktrace(CSignalSafeWriter& out, const CrashContext& crash) {
    // What is written so far stays even if the unwinder faults.
    out.Flush();
    static BacktraceStep step; // one crash at a time runs this
    step.count = 0;
    if (!CCrashSignals::RunGuarded(&CaptureFrames, &step)) {
        // The unwinder read a broken stack or code address (a jump into unmapped
        // memory): only the context's own program counter is known.
        WriteFrame(out, 0, crash.instructionAddress);
        out.Text("  (the unwinder faulted; the stack lines below may show the callers)\n");
        return;
    }
    // The unwinder starts in this handler; the faulting frame follows the
    // kernel's signal frame and carries the context's program counter.
    int first = -1;
    for (int i = 0; i < step.count; ++i) {
        if (reinterpret_cast<std::uintptr_t>(step.frames[i]) == crash.instructionAddress) {
            first = i;
            break;
        }
    }
    int number = 0;
    if (first < 0) {
        WriteFrame(out, number++, crash.instructionAddress);
        out.Text("  (the unwinder did not reach the fault; frames of the handler follow)\n");
        first = 0;
    }
    for (int i = first; i < step.count; ++i) {
        WriteFrame(out, number++, reinterpret_cast<std::uintptr_t>(step.frames[i]));
    }
}

// The words at the stack pointer, read with process_vm_readv so that an
// unreadable stack (an overflow) gives an error, not a second fault.
void WriteStack(CSignalSafeWriter& out, std::uintptr_t stackPointer) {
    std::uintptr_t words[kStackWords];
    iovec local{words, sizeof(words)};
    iovec remote{reinterpret_cast<void*>(stackPointer), sizeof(words)};
    const ssize_t got = stackPointer == 0 ? -1 : ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got <= 0) {
        out.Text("  (unreadable)\n");
        return;
    }
    static MapsEntry entry; // one crash at a time runs this
    const std::size_t count = static_cast<std::size_t>(got) / sizeof(std::uintptr_t);
    for (std::size_t i = 0; i < count; ++i) {
        out.Text("  ").Address(stackPointer + i * sizeof(std::uintptr_t)).Char(' ').Address(words[i]);
        // Words that point into code are likely return addresses.
        if (CProcessMaps::Find(words[i], entry) && entry.executable) {
            WriteLocation(out, words[i]);
        }
        out.Char('\n');
    }
}

// False when a write failed; what was written stays (a dump without its last
// line is incomplete).
bool WriteDump(int fd, const CrashContext& crash) {
    CSignalSafeWriter out(fd);
    out.Text("zel crash dump\n");
    out.Text("signal: ").Dec(static_cast<std::uint64_t>(crash.signal)).Char(' ').Text(SignalName(crash.signal));
    out.Text("\ncode: ").SignedDec(crash.code).Char(' ').Text(CodeName(crash.signal, crash.code));
    out.Text("\nfault address: ").Address(crash.faultAddress);
    out.Text("\nprocess: ").Dec(static_cast<std::uint64_t>(::getpid()));
    out.Text("\nthread: ").Dec(crash.threadId);
    WriteThreadName(out, crash.threadId);
    out.Text("\npc: ").Address(crash.instructionAddress);
    WriteLocation(out, crash.instructionAddress);
    out.Text("\nregisters:\n");
    WriteRegisters(out, crash.machineContext);
    out.Text("backtrace:\n");
    WriteBacktrace(out, crash);
    out.Text("stack:\n");
    WriteStack(out, crash.stackPointer);
    out.Text("maps:\n");
    out.Flush();
    CProcessMaps::CopyTo(out);
    out.Text("end of dump\n");
    return out.Flush();
}

// A value nobody can guess ahead, so a planted name is unlikely to be hit twice.
std::uint64_t Unpredictable() {
    std::uint64_t value = 0;
    if (::syscall(SYS_getrandom, &value, sizeof(value), GRND_NONBLOCK) != static_cast<long>(sizeof(value))) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        value = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30);
    }
    return value;
}

// name + "." + pid + "." + an unpredictable number + ".tmp"
bool TempName(char* out, std::size_t size) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) {
            out[n++] = c;
            return true;
        }
        return false;
    };
    auto number = [&](std::uint64_t value) {
        char digits[24];
        std::size_t d = 0;
        do {
            digits[d++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        bool ok = true;
        while (d > 0) {
            ok = put(digits[--d]) && ok;
        }
        return ok;
    };
    bool ok = true;
    for (const char* p = g_name; *p != '\0'; ++p) {
        ok = put(*p) && ok;
    }
    ok = put('.') && number(static_cast<std::uint64_t>(::getpid())) && put('.') && number(Unpredictable()) && ok;
    for (const char* p = kTempSuffix; *p != '\0'; ++p) {
        ok = put(*p) && ok;
    }
    out[n] = '\0';
    return ok;
}

} // namespace

bool CCrashDump::Prepare(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // Room for the temporary name's suffix within one file name.
    if (name.empty() || name.size() + 48 > NAME_MAX) {
        return false;
    }
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Loads the unwinder now: its first use loads a library, which the handler must not do.
    void* frames[2];
    ::backtrace(frames, 2);
    const int old = g_folderFd.exchange(-1);
    if (old >= 0) {
        ::close(old);
    }
    SafeCopy(g_name, sizeof(g_name), name.c_str(), name.size());
    g_folderFd.store(fd);
    return true;
}

bool CCrashDump::Write(const CrashContext& crash) {
    const int folder = g_folderFd.load();
    if (folder < 0) {
        return false;
    }
    char temp[NAME_MAX + 1];
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        if (!TempName(temp, sizeof(temp))) {
            return false;
        }
        // A name someone planted (a file, a link) makes this fail; the next name is tried.
        do {
            fd = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    const bool written = WriteDump(fd, crash);
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || ::renameat(folder, temp, folder, g_name) != 0) {
        ::unlinkat(folder, temp, 0);
        return false;
    }
    return written;
}
