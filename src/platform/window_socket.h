// The datagram socket through which a window hears from other processes:
// bound private, written to by path, and read with the kernel's word on who
// sent each datagram.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ReceivedDatagram {
    std::string bytes;
    bool truncated = false;      // longer than the reader's limit
    bool senderKnown = false;    // the kernel attached the sender's credentials
    std::uint32_t senderPid = 0; // 0 when the sender is outside our pid namespace
    std::uint32_t senderUid = 0;
};

class CWindowSocket {
public:
    // A non-blocking socket bound at path (mode 0600; a file already there is a
    // dead window's leftover and is replaced) that receives its senders'
    // credentials with every datagram. -1 on failure, logged.
    static int Bind(const std::string& path);
    static void Close(int fd);

    // The next waiting datagram, read up to maxBytes; nothing when none waits.
    static std::optional<ReceivedDatagram> Receive(int fd, std::size_t maxBytes);

    // Sends one datagram (waits at most a second when the receiver's queue is full).
    static bool Send(const std::string& path, const std::string& datagram);

    // True when a socket is bound at path (connecting to a path nobody has bound fails).
    static bool IsBound(const std::string& path);
};
