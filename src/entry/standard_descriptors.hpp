#pragma once
// A program started with standard input, output or error closed (`corvanite --version >&-`,
// `corvanite analyze a.wav 2>&-`) would hand those numbers to the first files it opens:
// the log file would become standard error and take every record twice, or standard
// output and take `--version`'s line.

namespace corvanite::entry {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed (for reading as
// standard input, for writing as standard output and error), so the program's own files
// never take those numbers and what is written there goes nowhere. Inherited by the
// programs this process starts. Called first thing, before anything opens a file. A
// descriptor stays closed only when /dev/null cannot be opened.
void open_closed_standard_descriptors();

}  // namespace corvanite::entry
