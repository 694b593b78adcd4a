// The reasons of failures read into Russian, on any text: they hold names (files, folders)
// that come from outside, and reading them must end soon, whatever the names hold. A name
// without ':' in one of the sentences is kept whole, and the C library's words after it are
// put into Russian.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "logs/ReasonText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    const std::string told = ReasonText(text);
    FUZZ_CHECK(text.empty() == told.empty());

    if (text.find(':') == std::string_view::npos && !text.empty()) {
        for (const int error : {ENOSPC, EACCES, EIO}) {
            const std::string system = std::strerror(error);
            const std::string sentence = "cannot replace " + std::string(text) + ": " + system;
            FUZZ_CHECK(ReasonText(sentence) ==
                       "не удалось заменить " + std::string(text) + ": " + SystemErrorText(error));
        }
    }
    return 0;
}
