// The .env reader on any file: it never fails outward; every value it reads has a name and lies on one line.
#include "EnvConfig.h"
#include "FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto values = EnvConfig::parseFile(inputBytes(data, size));
    if (!values)
        return 0;
    for (auto it = values->begin(); it != values->end(); ++it) {
        if (it.key().isEmpty() || it.key().contains(u'=') || it.key().contains(u'\n') ||
            it.value().contains(u'\n'))
            std::abort();
    }
    return 0;
}
