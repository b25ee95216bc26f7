// Where archive members are extracted to.
//
// The console extracts members onto its card, "/mnt/sd/". Elsewhere the
// folder is private to the process (made with mode 0700 on first use), so no
// other user can plant or read an extracted file; QOR_EXTRACT_DIR names
// another folder instead.
#pragma once

// The folder, ending in "/"; empty text when no folder could be made.
const char* PlatformExtractionFolder();
