#ifndef PLATFORM_PHASEMARKS_H
#define PLATFORM_PHASEMARKS_H

/// A diagnostic of where a command's time goes: with the environment
/// variable RPADMIN_PHASES set (to anything), each mark writes one line to
/// standard error: `rpadmin phase: NAME at T ms (+D ms; processor: this
/// thread +C ms, all +P ms)`, T counted from when the program's libraries
/// were loaded, D, C (the marking thread's processor time) and P (every
/// thread's) from the mark before.
/// Without it a mark costs one test of a flag.
namespace PhaseMarks {

/// Whether marks are written.
bool On();
/// Writes the mark `name` when marks are on.
void Mark(const char* name);

} // namespace PhaseMarks

#endif
