// A file dropped on the main window.
#include "remote/remote_commands.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static spektola::TComData store;
    static int fd = [] {
        store.resetToDefaults();
        store.copySetupToSlots();
        return memfd_create("dropped", 0);
    }();
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const int result =
        spektola::remote::readDroppedFile(store, "/proc/self/fd/" + std::to_string(fd));
    if (result == spektola::remote::kDropLoaded &&
        (store.display.width < 64 || store.display.width > 8192))
        __builtin_trap();
    return 0;
}
