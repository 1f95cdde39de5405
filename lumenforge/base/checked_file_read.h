// Reading a file the program is pointed at (settings, the ROM, a save state,
// a remembered path): it is opened without waiting for a writer (O_NONBLOCK,
// so a FIFO cannot hang the program), must be a regular file (fstat), and is
// read only up to its format's limit, so a device such as /dev/zero or a huge
// file cannot fill memory. Anything else is refused with a reason that the
// caller prints after the file's name. Like checks open the files that
// diagnostics and captures write at a path they are given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum FileReadStatus : int {
  FILE_READ_OK = 0,
  FILE_READ_MISSING,      // no such file (errno)
  FILE_READ_OPEN_FAILED,  // it exists but cannot be opened (errno)
  FILE_READ_NOT_REGULAR,  // a directory, FIFO, device or socket (kind)
  FILE_READ_TOO_LARGE,    // larger than the limit (size, limit)
  FILE_READ_FAILED,       // a read error (errno)
  FILE_READ_NO_MEMORY,
};

struct FileReadCheck {
  int status;
  int err;        // errno for MISSING, OPEN_FAILED and FAILED (and of a failed output open)
  uint32_t kind;  // st_mode & S_IFMT for NOT_REGULAR
  uint64_t size;  // the size found for TOO_LARGE; for a file read, its size when it was opened
  uint64_t limit;
};

// The largest settings text read (the launcher's settings files); config.ini
// (the title's settings in it too), config.local.ini, the files they include,
// keybinds.ini and shader presets with their GLSL sources are read whatever
// their size.
inline constexpr uint64_t SETTINGS_FILE_LIMIT = 1u << 20;

// Opens path read-only: a regular file of at most limit bytes. The descriptor
// (blocking again, close-on-exec), or -1 with check filled (check may be null).
int file_open_checked(const char* path, uint64_t limit, FileReadCheck* check);

// The same as a stdio stream ("r"), for readers that take a file line by line;
// null with check filled.
FILE* file_open_checked_stream(const char* path, uint64_t limit, FileReadCheck* check);
// The same for a text read to its end whatever its size, which may also come
// through a FIFO or a pipe (a named FIFO, /dev/stdin, a shell's <(...)): it is
// read until its writer closes it, and one that has no writer when it is
// opened reads as empty. Devices stay refused (one such as /dev/zero never
// ends).
FILE* file_open_checked_stream_or_pipe(const char* path, FileReadCheck* check);

// The whole file (at most limit bytes) in a new malloc'd buffer with one NUL
// byte after its length bytes; null with check filled.
uint8_t* file_read_checked(const char* path, uint64_t limit, size_t* length, FileReadCheck* check);

// Reads from an open descriptor up to size bytes (less at the end of the
// file); the count, or -1 with errno set. Repeats reads cut short by signals.
long long file_read_up_to(int fd, void* out, size_t size);

// The first bytes of a regular file of any size (opened as above), at most
// size: the count read, or -1 when it does not open or a read fails.
long long file_read_head(const char* path, void* out, size_t size);

// True when path opens as a regular file (checked as above, any size).
bool file_is_readable_regular(const char* path);

// A file a diagnostic or a capture writes at a path it was given (a trace, a
// log, a WAV), opened as an open for writing does: a link at that name is
// followed (the file it leads to made when missing). A regular file (created
// when missing) is emptied, or with FILE_OUTPUT_APPEND kept and written at
// its end; a character or block device (a terminal, /dev/null) or a FIFO that
// has a reader (a pipe to another program) is written as it is. The open
// itself never waits (O_NONBLOCK, cleared once open): a FIFO nobody reads
// would stop the writer, so it is refused. The stream ("w" or "a"), or null
// with check filled (check may be null): that FIFO, a folder or a socket is
// refused as FILE_READ_NOT_REGULAR with its kind. FILE_OUTPUT_FILE_ONLY takes
// a regular file only, and FILE_OUTPUT_NO_LINK refuses a link at the name
// (its kind, a link): for a file that is renamed into place afterwards, which
// would carry a device's node or the link along. Nothing is printed here:
// each output says what its own failure means, or nothing.
enum FileOutputFlags : uint32_t { FILE_OUTPUT_APPEND = 1, FILE_OUTPUT_FILE_ONLY = 2, FILE_OUTPUT_NO_LINK = 4 };
FILE* output_file_open(const char* path, uint32_t flags = 0, FileReadCheck* check = nullptr);
// Closes the file; false when any write, the flush or the close failed (a full
// disk, for instance), with the error in *err when err is given.
bool output_file_close(FILE* f, int* err = nullptr);
// Flushes a file that stays open. A write or the flush that failed closes it,
// *f becomes null (the output ends there) and the result is false, with the
// error in *err when err is given.
bool output_file_flush(FILE** f, int* err = nullptr);
// "<lead> writing '<path>' failed: <reason>" on standard error, for the
// outputs whose failed writes are told (a log cut short would read as whole);
// the lead is the output's tag ("[LUMENFORGE_WLOG]", "state_dump:").
void output_write_failure_report(const char* lead, const char* path, int err);

// The reason of a refusal as text, for example "No such file or directory",
// "it is a FIFO, not a regular file" or "it is 1073741824 bytes, more than the
// 16777728 this file may have"; returns out.
const char* file_read_reason(const FileReadCheck* check, char* out, size_t size);

// A settings text as read: the text after a leading UTF-8 byte-order mark
// (which an editor may put before the first line), else the text itself.
const char* text_after_bom(const char* text);
