// SPDX-License-Identifier: Apache-2.0
// Window message requests: any bytes from a peer.
#include "window_messages.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto m = winmsg::decodeRequest(data, size);
    if (m && size != 24) std::abort();
    return 0;
}
