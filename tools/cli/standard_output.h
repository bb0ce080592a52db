// Standard output as a file whose write errors count: a full disk, a
// closed descriptor or a pipe nobody reads turn a run that printed its
// results into a failure.
#pragma once

#include <string>

namespace trelvox_cli {

// A closed standard descriptor is held by a read-only /dev/null, so that
// no file the command opens takes its number (and receives its output)
// and every write to it fails as it would have.
void ReserveStandardDescriptors();

// Writes and flushes text; SystemError with the system's reason when it
// cannot.
void WriteStandardOutput(const std::string& text);

// Flushes standard output; on an error says so and returns the failure
// status (or status when that already tells of a failure).
int FinishStandardOutput(int status);

}  // namespace trelvox_cli
