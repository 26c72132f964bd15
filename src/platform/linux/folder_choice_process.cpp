// The folder chooser's child: this program's own executable, run from the
// descriptor opened on it at the first use, as the desktop user when this
// process is root; its answer read from a pipe on the thread's main context.
#include "platform/folder_choice_process.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/desktop_launch.h"
#include "platform/desktop_user.h"
#include "platform/linux/folder_choice_dialog.h"
#include "platform/platform_log.h"

namespace {

// Above what the child is given (3) and the standard streams.
constexpr int kLowestFd = 10;
// The length header and the longest path accepted, plus one byte to tell "too long".
constexpr std::size_t kMostRead = 4 + PATH_MAX;

std::mutex g_programLock;
int g_testProgram = -1;

// This program's executable, opened once: what the child runs is the file this
// process was started from, whatever its path names later.
int OwnExecutable() {
    static const int fd = [] {
        const int opened = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (opened < 0) {
            PlatformLog(1, "[ERROR] platform, cannot open this program's executable, errno=[%d]", errno);
            return -1;
        }
        const int moved = ::fcntl(opened, F_DUPFD_CLOEXEC, kLowestFd);
        ::close(opened);
        return moved;
    }();
    return fd;
}

// The path the child's answer carries, when it is acceptable.
std::string CheckedAnswer(const std::string& bytes) {
    if (bytes.size() < 4) {
        return {};
    }
    const std::size_t size = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[0])) << 24) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[1])) << 16) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 8) |
                             static_cast<std::size_t>(static_cast<unsigned char>(bytes[3]));
    if (size == 0 || size >= PATH_MAX || bytes.size() != 4 + size) {
        PlatformLog(2, "[WARN] platform, folder chooser answer refused: length=[%zu] received=[%zu]", size,
                    bytes.size());
        return {};
    }
    std::string path = bytes.substr(4);
    bool control = false;
    for (const char c : path) {
        control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    }
    if (path.front() != '/' || control || !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
        PlatformLog(2, "[WARN] platform, folder chooser answer refused: not an absolute path in plain text");
        return {};
    }
    return path;
}

} // namespace

constexpr int kReapWaitMs = 500;

struct CFolderChoiceProcess::Impl {
    CChildProcess child;
    bool running = false;
    bool finished = false;
    int answerFd = -1;
    GSource* watch = nullptr;
    std::string received;

    // Stops reading, kills the child (it has answered or must stop) and reaps it.
    void End() {
        if (watch != nullptr) {
            g_source_destroy(watch);
            g_source_unref(watch);
            watch = nullptr;
        }
        if (answerFd >= 0) {
            ::close(answerFd);
            answerFd = -1;
        }
        if (running) {
            // Never an unbounded wait on the window's thread: a child the desktop
            // user traces stays a zombie its tracer holds. Such a child is left
            // to a thread of its own to reap.
            child.Signal(SIGKILL);
            if (!child.Wait(kReapWaitMs)) {
                const int pid = child.Pid();
                PlatformLog(2, "[WARN] platform, folder chooser pid=[%d] not reaped yet; reaped aside", pid);
                std::thread([pid] {
                    int status = 0;
                    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
            }
            running = false;
        }
        finished = true;
    }

    static gboolean OnReadable(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                return G_SOURCE_CONTINUE;
            }
            if (got > 0) {
                self->received.append(buffer, static_cast<std::size_t>(got));
                if (self->received.size() <= kMostRead) {
                    continue;
                }
                PlatformLog(2, "[WARN] platform, folder chooser sent too much; stopped");
            }
            // The end of the answer, an error, or too much: the child is done.
            self->End(); // destroys this source: allowed while it dispatches
            return G_SOURCE_REMOVE;
        }
    }
};

CFolderChoiceProcess::CFolderChoiceProcess() : impl_(std::make_shared<Impl>()) {}

CFolderChoiceProcess::~CFolderChoiceProcess() {
    impl_->End();
}

void CFolderChoiceProcess::UseProgramForTests(int fd) {
    const std::lock_guard<std::mutex> hold(g_programLock);
    g_testProgram = fd;
}

bool CFolderChoiceProcess::Start(const FolderChoiceRequest& request) {
    if (impl_->running || impl_->answerFd >= 0) {
        PlatformLog(2, "[WARN] platform, folder chooser already running");
        return false;
    }
    impl_->finished = false;
    impl_->received.clear();
    ChildOptions options;
    if (::geteuid() == 0) {
        const DesktopUser user = GetDesktopUser();
        if (user.uid == 0) {
            PlatformLog(1, "[ERROR] platform, the desktop user is root; the folder chooser is not shown");
            return false;
        }
        options.env = DesktopUserEnvironment(user);
        options.uid = static_cast<int>(user.uid);
        options.gid = static_cast<int>(user.gid);
    } else {
        DesktopUser self;
        self.uid = ::geteuid();
        self.gid = ::getegid();
        options.env = DesktopUserEnvironment(self);
    }
    // The dialog works on local folders only: no virtual file system daemons,
    // no accessibility bus, no portal.
    options.env["GIO_USE_VFS"] = "local";
    options.env["NO_AT_BRIDGE"] = "1";
    options.env["GTK_USE_PORTAL"] = "0";
    {
        const std::lock_guard<std::mutex> hold(g_programLock);
        options.programFd = g_testProgram >= 0 ? ::fcntl(g_testProgram, F_DUPFD_CLOEXEC, kLowestFd) : -1;
    }
    if (options.programFd < 0) {
        const int own = OwnExecutable();
        options.programFd = own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, kLowestFd) : -1;
    }
    if (options.programFd < 0) {
        PlatformLog(1, "[ERROR] platform, folder chooser: no program to run");
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        PlatformLog(1, "[ERROR] platform, folder chooser: no pipe, errno=[%d]", errno);
        ::close(options.programFd);
        return false;
    }
    // Both ends above 3, so that handing the write end over as 3 clobbers nothing.
    const int readEnd = ::fcntl(pipeFds[0], F_DUPFD_CLOEXEC, kLowestFd);
    const int writeEnd = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, kLowestFd);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    options.answerFd = writeEnd;
    options.quiet = true;
    const std::vector<std::string> argv{"zel-folder-chooser", kFolderChooserMode, request.title, request.startFolder,
                                        std::to_string(request.ownerWindow)};
    const bool started = readEnd >= 0 && writeEnd >= 0 && impl_->child.Launch(argv, options);
    ::close(options.programFd);
    if (writeEnd >= 0) {
        ::close(writeEnd);
    }
    if (!started) {
        if (readEnd >= 0) {
            ::close(readEnd);
        }
        PlatformLog(1, "[ERROR] platform, folder chooser not started, errno=[%d]", impl_->child.Error());
        return false;
    }
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    impl_->running = true;
    impl_->answerFd = readEnd;
    impl_->watch = g_unix_fd_source_new(readEnd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(impl_->watch, G_SOURCE_FUNC(&Impl::OnReadable), impl_.get(), nullptr);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(impl_->watch, context);
    g_main_context_unref(context);
    PlatformLog(3, "[INFO] platform, folder chooser started, pid=[%d] uid=[%d]", impl_->child.Pid(), options.uid);
    return true;
}

bool CFolderChoiceProcess::Finished() const {
    return impl_->finished;
}

std::string CFolderChoiceProcess::Result() const {
    return impl_->finished ? CheckedAnswer(impl_->received) : std::string();
}

void CFolderChoiceProcess::Stop() {
    impl_->received.clear();
    impl_->End();
}

int CFolderChoiceProcess::Pid() const {
    return impl_->running ? impl_->child.Pid() : -1;
}
