// Copying a whole file byte for byte.
#pragma once
#include <cstdint>

// Copies the regular file from into to: the copy is published like every file
// of the program's own (a fresh temporary file renamed over to, never written
// through a link at to). False when from is not a regular file or cannot be
// read, or the copy cannot be written; to is then as it was. flags are
// file_publish's FILE_PUBLISH_AS_OPENED_FOR_WRITING (a to the running user
// may not write is refused), FILE_PUBLISH_KEEP_MODE (a replaced to keeps its
// permission bits) and FILE_PUBLISH_IN_PLACE_FALLBACK (where no temporary
// file can be made beside to, to itself is truncated and written).
bool file_copy(const char* from, const char* to, uint32_t flags = 0);
