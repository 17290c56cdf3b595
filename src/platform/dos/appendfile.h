// Files that collect records: log files and saved scrollback buffers. A file is opened
// for appending (created when missing) and written in DOS text form, each '\n' as
// CR LF. What is written is kept in whole records: a record reaches the file entirely
// or not at all, and a write that fails is reported (af_failed), never ignored.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct AppendFile {
    int fd = -1;
    std::string path;      // the name it was opened by
    bool created = false;  // the file did not exist before af_open made it
    std::string pending;   // whole records not written yet (CR LF already in place)
    bool unsynced = false; // written since the last af_sync
    int error = 0;         // errno of the first failed write; 0 while none failed
};

// Records held in memory before they are written out without being asked.
constexpr size_t APPEND_BUFFER_BYTES = 65536;

// Open a file for appending; false when it cannot be opened (error holds the reason).
bool af_open(AppendFile& f, const std::string& path);
bool af_is_open(const AppendFile& f);
// Add one whole record, text with '\n' line ends; written out once the buffer is full.
// Nothing more is taken once a write has failed.
void af_write(AppendFile& f, std::string_view record);
// Write out the pending records; false when the write failed, and then the file is cut
// back to the length it had just before this write (so what other writers of the same
// file put there stays) and the pending records are dropped.
bool af_flush(AppendFile& f);
// af_flush, then push the file's data to the disk (so a power loss keeps it).
bool af_sync(AppendFile& f);
// Flush, sync and close; false when anything written since the last check failed. A file
// that af_open created and that got nothing because a write failed is removed.
bool af_close(AppendFile& f);
bool af_failed(const AppendFile& f);
// The reason of the failure, as text ("No space left on device").
std::string af_error_text(const AppendFile& f);
