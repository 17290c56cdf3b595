// Text files with DOS semantics: every line end written as CR LF, a CR before LF
// dropped on reading, lines read in pieces of at most 511 characters.
#pragma once
#include <cstdio>
#include <string>

#include "core/textfile.h"

// read, write (truncating), append; create makes a new file and never opens one that
// is there already.
enum class TextMode { read, write, append, create };

// Open a text file; false when it cannot be opened.
bool tf_open(TextFile& f, const std::string& path, TextMode mode);

// How opening a file for reading went: opened, there is no such file, or it is there
// and cannot be read.
enum class ReadOpen { opened, missing, unreadable };
// Open a file for reading that never waits: a FIFO or socket (which would wait for a
// writer or give nothing) and a directory are refused; everything else is opened in
// non-blocking mode. When it is not opened reason holds the system's text for it. Reading
// stops after limit bytes (-1: no limit).
ReadOpen tf_open_read(TextFile& f, const std::string& path, long long limit, std::string& reason);
// Open a file to be read from start to end: only a regular file of at most `most` bytes
// is opened (reading stops there too, should it grow meanwhile); a device, FIFO, socket
// or directory, and a longer file, are refused with the reason ("not a regular file",
// "longer than 1 MB"), as is one that cannot be opened (the system's text).
ReadOpen tf_open_regular(TextFile& f, const std::string& path, long long most, std::string& reason);
// Open a regular file for reading (a device, FIFO, socket or directory is refused with
// "not a regular file", one that cannot be opened with the system's text); reading stops
// after limit bytes, however long the file is.
ReadOpen tf_open_plain(TextFile& f, const std::string& path, long long limit, std::string& reason);
// Open the standard input to be read from start to end: a regular file of at most
// `most` bytes, a pipe, a socket or a terminal (read as it comes, stopping after `most`
// bytes); anything else (a device such as /dev/zero, a directory) is refused with the
// reason. The standard input itself stays open when the file is closed.
ReadOpen tf_open_stdin(TextFile& f, long long most, std::string& reason);
// Whether two names stand for the same regular file (the same device and inode, through
// any links); false when either is not there or is no regular file (a terminal that is
// both standard input and output is two streams, not one file).
bool tf_same_file(const std::string& a, const std::string& b);
// Skip a UTF-8 byte-order mark at the start of a file just opened for reading.
void tf_skip_bom(TextFile& f);
// The path a file name typed by the user stands for: a leading "~/" is the home folder
// (HOME), as in a shell; any other name is itself.
std::string tf_user_path(const std::string& name);
// The system's text for an error number.
std::string tf_error_text(int error);
bool tf_is_open(const TextFile& f);
// Read the next piece of a line, at most 511 characters, keeping its '\n' when the
// line ended inside the piece (like fgets in text mode); false at end of file.
bool tf_gets(TextFile& f, std::string& line);
// Write text, each '\n' as CR LF.
void tf_puts(TextFile& f, const std::string& text);
void tf_putc(TextFile& f, char c);
// Close the file; false when a write to it or the close failed.
bool tf_close(TextFile& f);
// Remove a file; false when it could not be removed.
bool tf_remove(const std::string& path);
// True when the file can be opened for reading.
bool tf_exists(const std::string& path);

// How a whole record is put into a file: create makes a new file and never opens one
// that exists; append adds to an existing file; append_or_create makes it when missing;
// replace empties an existing file and writes the record into it (in place, where no
// new copy can be made beside it; a failure then leaves the file empty).
enum class RecordMode { create, append, append_or_create, replace };
// Write one record (each '\n' as CR LF) into a file in one write, the result checked and
// the data pushed to the disk: the record reaches the file whole or not at all (what a
// short write put in is cut off again while it is still the file's end, so that a line
// another program appended meanwhile stays; a file just made is removed). Opening never blocks (a FIFO with no reader is refused). 0 when written,
// else the system's error number.
int tf_write_record(const std::string& path, const std::string& text, RecordMode mode);

// Put text in place of a file as a whole: written into a new file beside it (with the
// old file's permissions), then renamed over it, so that a failure leaves the old file
// as it was; through a symbolic link into the file it names. A name that stands for a
// FIFO or a character device (a terminal, /dev/null, /dev/stdout on a pipe) is written
// into as it is, never replaced (a FIFO with no reader is refused, TF_NO_READER); any other kind of
// file is refused with TF_NOT_A_FILE. 0, or the system's error number.
int tf_replace_whole(const std::string& path, const std::string& text);
// The error of a name that is neither a regular file nor one that can be written into
// as a stream (a directory, a block device, a socket); tf_error_text tells it.
constexpr int TF_NOT_A_FILE = -1;
// The error of a FIFO that no program has open for reading.
constexpr int TF_NO_READER = -2;

// The function that writes to a file descriptor, as write(2); tests install one that
// fails or writes short. nullptr gives the system's own back.
using FileWriteFn = long (*)(int fd, const void* data, unsigned long size);
void tf_set_write_function(FileWriteFn fn);
