// getrandom(2), retried on interruption and short reads.
#include "platform/random_source.h"

#include <cerrno>
#include <sys/random.h>

// getrandom may return fewer bytes than asked, so the loop continues from done. Any other failure,
// or a zero return, gives false and leaves the buffer partly filled. A size of 0 gives true
// without a call.
bool FillRandomBytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
