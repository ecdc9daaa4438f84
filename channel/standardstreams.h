// The standard streams, whose numbers a socket must never be given.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that the program was started without
// (a shell's `<&-` or `>&-`), in the mode that fails its use as the closed one failed: else
// the next socket, or the display's connection, would take its number, input would be read
// from a peer, and output and messages would be written into its stream. Called at the start
// of the program, before anything opens a descriptor. Nothing on Windows, where a socket is a
// handle of its own kind, never one of the C runtime's descriptors.
void holdClosedStandardStreams() noexcept;
