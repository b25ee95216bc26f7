// Archive members go onto the console's card.
#include "platform/extract_folder.h"

#include <string>

#include "platform/console/console_root.h"

// Looked up at each call: a test build's folder of stand-ins may have been
// pointed elsewhere since the last (and is refused when it leads to "/").
const char* PlatformExtractionFolder() {
    static std::string folder;
    folder = ConsolePath("/mnt/sd/");
    return folder.c_str();
}
