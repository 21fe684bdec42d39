// The command skeleton shared by the magnetic stripe, iButton and NFC reader commands: check the link
// arguments, build the CommandFrame, exchange it over HID or serial by link type, check the status byte.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "readerlink/types.h"

namespace readerlink {

// Reply buffer of most commands; a command with a longer reply passes its own capacity.
inline constexpr std::size_t kDefaultReplyCapacity = 30;

// N (big-endian count of what follows), the head bytes (command byte, or NFC's three), the parameters.
Bytes BuildCommandFrame(std::initializer_list<std::uint8_t> head, ConstByteSpan params = {});

// The checks every command makes before any I/O: a device handle, a time-out of at least 1 ms, a link type of
// ConnSerial or ConnHid.
bool LinkArgsValid(DevHandle h, int connType, int timeoutMs);

// Exchanges one frame over the link of connType and checks the reply: at least statusAt+1 bytes, 'Y' at
// statusAt. A transport result passes through unchanged. On success (and on a 'N' reply) 'reply' holds the
// whole reply frame; it is never longer than replyCapacity (a longer reply fails with ResultFailed).
ReaderResult RunCommand(DevHandle h, int connType, ConstByteSpan frame, int timeoutMs, Bytes* reply = nullptr,
                        std::size_t replyCapacity = kDefaultReplyCapacity, std::size_t statusAt = 3);

// A command that answers with its status only: one command byte and its parameters.
ReaderResult RunStatusCommand(DevHandle h, int connType, std::uint8_t cmd, ConstByteSpan params,
                              int timeoutMs, std::size_t replyCapacity = kDefaultReplyCapacity);
// The same with a one-byte parameter.
ReaderResult RunByteCommand(DevHandle h, int connType, std::uint8_t cmd, std::uint8_t value, int timeoutMs,
                            std::size_t replyCapacity = kDefaultReplyCapacity);

}  // namespace readerlink
