// A file written beside its target and put in place whole, for writers whose target must hold the
// old bytes or the new ones, never a mixture, through a killed process or a power cut. The file
// has no name another process can plant or share while it is written (an unnamed O_TMPFILE file
// where the file system allows it, else a fresh random name created exclusively, links not
// followed); it is synced before it replaces the target, and the folder after.
#pragma once

#include <cstdio>

struct QuorlTempFile {
  FILE *file;     // open for writing while the record is in use; null otherwise
  int folder;     // the target's folder, open while folder_open is 1
  int folder_open;
  int named;      // 1 when the file has a name in the folder (the fallback), 0 while unnamed
  char name[40];  // that name
  char base[256]; // the target's own name in the folder
};

// Opens a new empty file for the target path, in its folder, with close-on-exec. Returns the open
// file, also kept in *temp; null with errno set and *temp left closed when it cannot be made.
FILE *quorl_temp_file_create(QuorlTempFile *temp, const char *target);

// Flushes and syncs the file, puts it in place of the target (replacing what is there), syncs the
// folder and closes everything. 1 on success; 0 when any step fails, with no file left behind and
// the target as it was.
int quorl_temp_file_commit(QuorlTempFile *temp);

// Closes and removes the file without touching the target. A closed or zeroed record is allowed.
void quorl_temp_file_discard(QuorlTempFile *temp);
