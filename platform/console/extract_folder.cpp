// Archive members go onto the console's card.
#include "platform/extract_folder.h"

#include <string>

#include "platform/console/console_root.h"

const char* PlatformExtractionFolder() {
    static const std::string folder = ConsolePath("/mnt/sd/");
    return folder.c_str();
}
