// SPDX-License-Identifier: Apache-2.0
// The language file reader on arbitrary bytes: it must give complete lists, never crash.
#include "acquisition/language_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const spektola::LanguageTexts t =
        spektola::parseLanguageFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (t.messages.size() < 142 || t.messages.size() != t.hints.size()) std::abort();
    if (t.controls.size() > 117) std::abort();
    (void)t.message(266);
    return 0;
}
