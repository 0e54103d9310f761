// The end of a file's line (line_end.h).
#include "line_end.h"

#include "unfcd.h"

// Turns a publication result into the text for the file's line and the 0 or 1 that print_status()
// takes; only OUTPUT_OK reaches the length check.
int report_publication(Console& console, const std::string& path, OutputResult result, std::int64_t length)
{
    switch (result) {
    case OUTPUT_OK:
        break;
    case OUTPUT_TAKEN:
        console_print(console,
                      "\nResulting file already exist, delete it if you want me to convert the file\n");
        return 1;
    case OUTPUT_WRITE_FAILED:
        console_print(console, "\nCan't write %s\n", path);
        return 1;
    case OUTPUT_FAILED:
        console_print(console, "\nCan't create %s\n", path);
        return 1;
    }

    // The mask yields the remainder only while ISO_SECTOR_SIZE is a power of two. A partial last
    // sector brings a warning, yet still returns 0.
    if ((length & (ISO_SECTOR_SIZE - 1)) != 0)
        console_print(console, "\nResulting ISO 'may' be corrupted\n");
    else
        console_print(console, ". ");
    return 0;
}

void print_status(Console& console, int result)
{
    console_print(console, result != 0 ? " ERROR, not converted\n" : "success\n");
}
