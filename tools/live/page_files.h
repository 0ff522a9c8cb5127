// The page's files, built into the runner (tools/live/embed.cmake).
#pragma once

#include <cstddef>

namespace live {

struct PageFile {
    const char *path;  // "/index.html"
    const char *type;  // the Content-Type it is served with
    const unsigned char *data;
    std::size_t size;
};
extern const PageFile page_files[];
extern const std::size_t page_file_count;

}  // namespace live
