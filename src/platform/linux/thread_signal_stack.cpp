// Per-thread alternate signal stacks. New threads are covered by wrapping
// pthread_create for the whole process: threads of the program and of its
// libraries (GLib, libcurl's resolver) alike, without each entry point having
// to remember a call. The wrapper only changes a thread's start once stacks are
// enabled, which only the crash handler's installation does.
#include "platform/linux/thread_signal_stack.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>

#include "platform/crash_signals.h"
#include "platform/linux/signal_safe_locator.h"

namespace {

std::atomic<bool> g_enabled{false};
pthread_key_t g_stackKey;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;

struct OwnedStack {
    void* mapping;
    std::size_t mappingBytes;
    void* base;
};

// Thread end: the stack is switched off and unmapped, but only while it is still
// this thread's current one. Another runtime (a sanitizer) that tears down the
// current alternate stack itself may have unmapped it already, and its memory
// must never be unmapped twice.
void ReleaseStack(void* value) {
    auto* owned = static_cast<OwnedStack*>(value);
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_sp == owned->base) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack(&off, nullptr) == 0) {
            ::munmap(owned->mapping, owned->mappingBytes);
        }
    }
    delete owned;
}

void CreateKey() {
    ::pthread_key_create(&g_stackKey, &ReleaseStack);
}

struct StartInfo {
    void* (*start)(void*);
    void* arg;
};

void* StartWithSignalStack(void* value) {
    const StartInfo info = *static_cast<StartInfo*>(value);
    delete static_cast<StartInfo*>(value);
    EnsureThreadSignalStack(CCrashSignals::kAlternateStackBytes);
    return info.start(info.arg);
}

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFunction RealCreate() {
    static const CreateFunction real = reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

} // namespace

bool EnsureThreadSignalStack(std::size_t bytes) {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) {
        return false;
    }
    if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= bytes) {
        return true;
    }
    ::pthread_once(&g_keyOnce, &CreateKey);
    const std::size_t page = SafePageSize();
    const std::size_t stackBytes = (bytes + page - 1) / page * page;
    // One inaccessible page below the stack: overflowing it faults instead of
    // writing over whatever is mapped there.
    const std::size_t mappingBytes = stackBytes + page;
    void* mapping = ::mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    auto* owned = new (std::nothrow) OwnedStack{mapping, mappingBytes, static_cast<char*>(mapping) + page};
    if (owned == nullptr || ::mprotect(mapping, page, PROT_NONE) != 0) {
        delete owned;
        ::munmap(mapping, mappingBytes);
        return false;
    }
    stack_t stack{};
    stack.ss_sp = owned->base;
    stack.ss_size = stackBytes;
    if (::sigaltstack(&stack, nullptr) != 0) {
        delete owned;
        ::munmap(mapping, mappingBytes);
        return false;
    }
    // A smaller stack of ours that this one replaces is no longer in use; a
    // stack someone else set up is left to them.
    if (auto* previous = static_cast<OwnedStack*>(::pthread_getspecific(g_stackKey))) {
        ::munmap(previous->mapping, previous->mappingBytes);
        delete previous;
    }
    ::pthread_setspecific(g_stackKey, owned);
    return true;
}

void EnableThreadSignalStacks() {
    ::pthread_once(&g_keyOnce, &CreateKey);
    RealCreate();
    g_enabled.store(true);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    const CreateFunction real = RealCreate();
    if (real == nullptr) {
        return EAGAIN;
    }
    if (!g_enabled.load()) {
        return real(thread, attr, start, arg);
    }
    auto* info = new (std::nothrow) StartInfo{start, arg};
    if (info == nullptr) {
        return real(thread, attr, start, arg);
    }
    const int result = real(thread, attr, &StartWithSignalStack, info);
    if (result != 0) {
        delete info;
    }
    return result;
}
