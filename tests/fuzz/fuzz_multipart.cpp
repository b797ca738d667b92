// The local image service's multipart reader on any content type (the first line) and body: every part it
// gives lies inside the body.
#include "FuzzInput.h"
#include "MultipartParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> fields = inputFields(data, size, 2);
    for (const FormPart &part : parseMultipart(fields[0], fields[1])) {
        if (!fields[1].contains(part.data))
            std::abort();
    }
    return 0;
}
