// The reader of quorrel.cfg that applies the settings and colours at start-up. The
// records it fills (Config, ColorScheme) are core's.
#pragma once
#include <cstdint>
#include <string>

#include "core/config.h"

// Defaults, then quorrel.cfg in the current directory; warnings on the console and a
// key wait when any were printed; the sample file written when none exists.
void setdefaults();
// The configuration file, in the current directory.
constexpr const char* CONFIG_FILE_NAME = "quorrel.cfg";

// Results of read_config_text besides a count of errors: no such file; a file that is
// there and cannot be read (the settings stay at their defaults).
constexpr int CONFIG_MISSING = -1;
constexpr int CONFIG_UNREADABLE = -2;
// Apply a configuration file's text (the reader's core); prints to out and returns the
// number of errors counted, CONFIG_MISSING or CONFIG_UNREADABLE (nothing printed; reason
// holds the system's text). Reading never waits (a FIFO is unreadable) and stops after
// 1 MB, which counts an error. Used by setdefaults and by tests. Values longer than
// their room (79 characters for file names, 9 for MYCALL, 511 for LOGGER) are cut to it.
int read_config_text(const std::string& path, std::string& out, std::string& reason);
int read_config_text(const std::string& path, std::string& out);
// Write the sample configuration file (ten lines, CR LF) as a new file; false when it
// cannot be made, and always when a file of that name is there already.
bool write_sample_config(const std::string& path);
// Read the file, or write the sample when there is none (a file that is there but
// cannot be read is told and left alone); the console text goes to out, ending with the
// key prompt when one is due. True when a key wait is due.
bool apply_config_file(const std::string& path, std::string& out);
// Set a colour target by name: 0 applied, 1 unknown colour name, 2 unknown target.
int set_color(const std::string& target, const std::string& color);
// QUORREL_COM1 to QUORREL_COM4 in the environment override the device bindings of the
// configuration file (for trying the program or testing it without editing the file).
void apply_environment_bindings();
// The lines of the first run, after the missing file's messages: how to name the KAM's
// device, where the annotated sample is, and (on_simulator) that this run is on the
// built-in simulator.
std::string first_run_text(bool on_simulator);
// The line and speed named on the command line, in place of the chosen COM port's
// binding and of PORTSPEED.
void apply_command_line_line();
